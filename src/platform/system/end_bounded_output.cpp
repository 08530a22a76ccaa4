#include "platform/system/end_bounded_output.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <utility>

namespace kelvane {

namespace {

constexpr std::chrono::milliseconds kEndOutputTime{500};

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

EndBoundedOutput::EndBoundedOutput(int fd, std::function<bool()> ending, int wakeFd)
    : fd_(fd), writer_(fd), ending_(std::move(ending)), wakeFd_(wakeFd) {}

bool EndBoundedOutput::failed(int error) {
    failure_ = error;
    return false;
}

void EndBoundedOutput::awaitRoomOrWake(int timeoutMs) const {
    std::array<pollfd, 2> fds{{{writer_.pollFd(), POLLOUT, 0}, {wakeFd_, POLLIN, 0}}};
    // An interrupted poll returns to the caller's checks, as a wake-up does.
    if (::poll(fds.data(), fds.size(), timeoutMs) > 0 && (fds[1].revents & POLLIN) != 0) {
        // The signal set what ending() reads before it wrote its byte: once
        // drained, the caller's next look sees it, and a later signal's byte
        // wakes the next poll.
        std::array<char, 64> bytes{};
        while (::read(wakeFd_, bytes.data(), bytes.size()) > 0) {
        }
    }
}

bool EndBoundedOutput::write(std::string_view bytes) {
    failure_ = 0;
    while (!bytes.empty()) {
        if (ending()) return writeWithoutBlocking(bytes);
        const ssize_t n = writer_.write(bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;  // the loop looks whether the signal asks for the end
        } else if (n < 0 && wouldBlock(errno)) {
            awaitRoomOrWake(-1);
        } else {
            return failed(n < 0 ? errno : EIO);
        }
    }
    return true;
}

bool EndBoundedOutput::writeWithoutBlocking(std::string_view bytes) {
    using Clock = std::chrono::steady_clock;
    if (!giveUpAt_) giveUpAt_ = Clock::now() + kEndOutputTime;
    bool restarted = false;
    while (!bytes.empty()) {
        const ssize_t n = writer_.write(bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && wouldBlock(errno)) {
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
            awaitRoomOrWake(static_cast<int>(left.count()));
            continue;
        }
        return failed(n < 0 ? errno : EIO);
    }
    return true;
}

}  // namespace kelvane
