#include "platform/system/pty_master.h"

#include <sys/ioctl.h>

namespace kelvane {

bool isPtyMaster(int fd) {
    // Only a pty master has a pty number to give.
    unsigned int number = 0;
    return ::ioctl(fd, TIOCGPTN, &number) == 0;
}

}  // namespace kelvane
