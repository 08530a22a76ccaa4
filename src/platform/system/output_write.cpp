#include "platform/system/output_write.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <utility>

namespace kelvane {

namespace {

constexpr std::chrono::milliseconds kEndOutputTime{500};

void awaitRoom(int fd, int timeoutMs) {
    pollfd ready{.fd = fd, .events = POLLOUT, .revents = 0};
    ::poll(&ready, 1, timeoutMs);  // an interrupted poll returns to the caller's checks
}

/// O_NONBLOCK on the descriptor while it lives. The open file description may
/// be shared with the shell, so the flags are put back at once.
class NonBlocking {
  public:
    explicit NonBlocking(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL)) {
        if (flags_ >= 0 && (flags_ & O_NONBLOCK) == 0) {
            set_ = ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK) == 0;
        }
    }
    ~NonBlocking() {
        if (set_) ::fcntl(fd_, F_SETFL, flags_);
    }
    NonBlocking(const NonBlocking&) = delete;
    NonBlocking& operator=(const NonBlocking&) = delete;

  private:
    int fd_;
    int flags_;
    bool set_ = false;
};

}  // namespace

EndBoundedOutput::EndBoundedOutput(int fd, std::function<bool()> ending)
    : fd_(fd), ending_(std::move(ending)) {}

bool EndBoundedOutput::write(std::string_view bytes) {
    while (!bytes.empty()) {
        if (ending()) return writeWithoutBlocking(bytes);
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;  // the loop looks whether the signal asks for the end
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            awaitRoom(fd_, -1);
        } else {
            return false;
        }
    }
    return true;
}

bool EndBoundedOutput::writeWithoutBlocking(std::string_view bytes) {
    using Clock = std::chrono::steady_clock;
    if (!giveUpAt_) giveUpAt_ = Clock::now() + kEndOutputTime;
    const NonBlocking nonBlocking(fd_);
    bool restarted = false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!restarted) {
                // Output stopped on the program's own terminal would never
                // drain; starting it again is what the operator would do.
                restarted = true;
                if (::isatty(fd_) == 1) ::tcflow(fd_, TCOON);
                continue;
            }
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*giveUpAt_ - Clock::now());
            if (left.count() <= 0) return false;  // the terminal does not take it: given up
            awaitRoom(fd_, static_cast<int>(left.count()));
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace kelvane
