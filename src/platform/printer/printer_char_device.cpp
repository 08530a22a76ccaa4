#include "platform/printer/printer_char_device.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/printer/printer_byte_write.h"
#include "platform/system/open_failure_reason.h"

namespace kelvane {

namespace {

// Device majors of the drivers that answer LPGETSTATUS.
constexpr unsigned kParallelPrinterMajor = 6;
constexpr unsigned kUsbPrinterMajor = 180;
// /dev/null, /dev/zero and their kin: sinks that everyone shares, so they are
// not locked (two stations' dry runs must not refuse each other).
constexpr unsigned kMemoryDevicesMajor = 1;

std::string kindOf(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISBLK(mode)) return "a block device";
    return "not a device";
}

}  // namespace

PrinterCharDevice::PrinterCharDevice(std::string path, SignalService& signalService, int wakeFd)
    : path_(std::move(path)), signalService_(signalService), wakeFd_(wakeFd) {}

PrinterCharDevice::~PrinterCharDevice() { close(); }

PrinterResult PrinterCharDevice::open() {
    close();
    // O_NONBLOCK only for the open itself: a FIFO without a reader or a
    // serial line without carrier must not hold the program here.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return openFailure(errno);
    fd_ = fd;

    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        const int error = errno;
        close();
        return PrinterResult{PrinterCondition::Unavailable, path_ + ": " + std::strerror(error),
                             error};
    }
    if (!S_ISCHR(info.st_mode)) {
        close();
        return PrinterResult{PrinterCondition::Unavailable,
                             path_ + ": " + kindOf(info.st_mode) + ", not a character device"};
    }
    const unsigned majorNumber = major(info.st_rdev);
    const bool tty = ::isatty(fd_) == 1;
    // A tty and the memory devices take a byte into the kernel at once, and
    // say when they cannot (EAGAIN): their bytes are written without a wait
    // before each. The printer drivers stay blocking: the parallel driver's
    // poll always says ready, and the USB driver tells a byte's fate only to
    // a write that waits for it.
    nonBlocking_ = tty || majorNumber == kMemoryDevicesMajor;
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || (!nonBlocking_ && ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
        const int error = errno;
        close();
        return PrinterResult{PrinterCondition::Unavailable, path_ + ": " + std::strerror(error),
                             error};
    }

    // A lock that the device does not support is no reason to refuse it.
    if (majorNumber != kMemoryDevicesMajor && ::flock(fd_, LOCK_EX | LOCK_NB) != 0 &&
        errno == EWOULDBLOCK) {
        close();
        return PrinterResult{PrinterCondition::PermissionDenied,
                             path_ + ": in use by another program"};
    }

    if (tty) {
        termios saved{};
        if (::tcgetattr(fd_, &saved) != 0) {
            const int error = errno;
            close();
            return PrinterResult{PrinterCondition::Unavailable, path_ + ": " + std::strerror(error),
                                 error};
        }
        // Raw output: no byte changed (no LF to CR LF), and nothing that the
        // printer sends echoed back into its own stream. The line's speed,
        // framing and XON/XOFF stay as the administrator set them (stty),
        // since a serial printer may need them to keep up.
        termios raw = saved;
        raw.c_oflag &= ~tcflag_t{OPOST};
        raw.c_lflag &= ~tcflag_t{ECHO | ECHONL | ICANON | ISIG | IEXTEN};
        if (::tcsetattr(fd_, TCSANOW, &raw) != 0) {
            const int error = errno;
            close();
            return PrinterResult{PrinterCondition::Unavailable,
                                 path_ + ": cannot switch to raw output: " + std::strerror(error),
                                 error};
        }
        savedTty_ = saved;
    }
    hasStatus_ = majorNumber == kParallelPrinterMajor || majorNumber == kUsbPrinterMajor;
    return PrinterResult{};
}

PrinterResult PrinterCharDevice::openFailure(int error) const {
    const std::string reason = openFailureReason(path_, error);
    switch (error) {
        case EACCES:
        case EPERM:
            return PrinterResult{PrinterCondition::PermissionDenied, reason, error};
        case EBUSY:
        case EROFS:
            return PrinterResult{PrinterCondition::PermissionDenied, reason};
        default:
            return PrinterResult{PrinterCondition::Unavailable, reason, error};
    }
}

PrinterResult PrinterCharDevice::writeByte(std::uint8_t byte) {
    if (fd_ < 0) return PrinterResult{PrinterCondition::Unavailable, path_ + ": not open"};
    const PrinterOutput output{.fd = fd_,
                               .socket = false,
                               .nonBlocking = nonBlocking_,
                               .wakeFd = wakeFd_,
                               .signalService = &signalService_};
    return writePrinterByte(output, byte, path_, [this] { return printerStatus(); });
}

std::optional<int> PrinterCharDevice::printerStatus() const {
    if (!hasStatus_) return std::nullopt;
    int status = 0;
    if (::ioctl(fd_, LPGETSTATUS, &status) != 0) return std::nullopt;
    return status;
}

void PrinterCharDevice::releaseHeldOutput() {
    // A serial printer that holds its line (XOFF, CTS low) would keep close()
    // waiting for the driver's closing time, 30 s by default, whatever asked
    // for the end. The same wait runs here, where a signal that ends the
    // program cuts it to half a second: a line that still moves gets the
    // rest of its label, a held one loses what it holds.
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::seconds kClosingTime{30};
    constexpr std::chrono::milliseconds kClosingTimeAtTheEnd{500};
    constexpr int kLookEveryMs = 100;
    auto deadline = Clock::now() + kClosingTime;
    bool cut = false;
    pollfd wake{.fd = wakeFd_, .events = POLLIN, .revents = 0};
    while (Clock::now() < deadline) {
        int queued = 0;
        if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
        if (!cut && signalService_.endRequested()) {
            deadline = std::min(deadline, Clock::now() + kClosingTimeAtTheEnd);
            cut = true;
        }
        if (::poll(&wake, 1, kLookEveryMs) > 0 && (wake.revents & POLLIN) != 0) {
            // A signal that does not end the program is served by the next
            // wait; its wake byte must not turn this into a busy loop.
            wake.fd = -1;
        }
    }
    // The driver's close then has nothing left to wait for.
    ::tcflush(fd_, TCOFLUSH);
}

void PrinterCharDevice::close() {
    if (fd_ < 0) return;
    if (savedTty_) releaseHeldOutput();
    // TCSANOW: a printer that has stopped taking bytes must not hold the end.
    if (savedTty_) ::tcsetattr(fd_, TCSANOW, &*savedTty_);
    savedTty_.reset();
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
    hasStatus_ = false;
    nonBlocking_ = false;
}

}  // namespace kelvane
