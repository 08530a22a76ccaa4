/*
 * Refuses terminals by device number, then pty masters, and names the first match; an empty string
 * also covers a failed fstat or a descriptor that is no character device.
 */
#include "platform/serial/scanner_tty_refusal.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/system/pty_master.h"

namespace kelvane {

namespace {

// /dev/tty, which stands for whichever terminal controls the process.
constexpr unsigned kAuxiliaryMajor = 5;
constexpr unsigned kControllingTerminalMinor = 0;

bool sameDevice(const struct stat& line, int fd) {
    struct stat other {};
    return ::fstat(fd, &other) == 0 && S_ISCHR(other.st_mode) && other.st_rdev == line.st_rdev;
}

}  // namespace

std::string scannerTtyRefusal(int fd) {
    struct stat line {};
    if (::fstat(fd, &line) != 0 || !S_ISCHR(line.st_mode)) return {};
    // /dev/tty has a device number of its own, so sameDevice() would not match it to the terminal
    // behind it.
    if (major(line.st_rdev) == kAuxiliaryMajor &&
        minor(line.st_rdev) == kControllingTerminalMinor) {
        return "the controlling terminal";
    }
    if (sameDevice(line, STDIN_FILENO) || sameDevice(line, STDOUT_FILENO)) {
        return "the program's own terminal";
    }
    if (isPtyMaster(fd)) return "a pty master";
    return {};
}

}  // namespace kelvane
