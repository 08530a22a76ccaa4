#include "platform/serial/terminal_not_line.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kelvane {

namespace {

// /dev/tty, which stands for whichever terminal controls the process.
constexpr unsigned kAuxiliaryMajor = 5;
constexpr unsigned kControllingTerminalMinor = 0;

// st_rdev names the device itself, so different paths or descriptors to one terminal still match.
bool sameDevice(const struct stat& line, int fd) {
    struct stat other {};
    return ::fstat(fd, &other) == 0 && S_ISCHR(other.st_mode) && other.st_rdev == line.st_rdev;
}

}  // namespace

std::string terminalNotLine(int fd) {
    struct stat line {};
    if (::fstat(fd, &line) != 0 || !S_ISCHR(line.st_mode)) return {};
    if (major(line.st_rdev) == kAuxiliaryMajor &&
        minor(line.st_rdev) == kControllingTerminalMinor) {
        return "the controlling terminal";
    }
    if (sameDevice(line, STDIN_FILENO) || sameDevice(line, STDOUT_FILENO)) {
        return "the program's own terminal";
    }
    // Only a pty master has a pty number to give.
    unsigned int number = 0;
    if (::ioctl(fd, TIOCGPTN, &number) == 0) return "a pty master";
    return {};
}

}  // namespace kelvane
