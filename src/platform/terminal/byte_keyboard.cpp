/*
 * Turns redirected input into keys, one for each byte. readKey hands out the block in buffer_ from
 * next_ up to end_, and refill fetches another once the two meet, waiting on the input and the
 * wake pipe together so that signals are served meanwhile.
 */
#include "platform/terminal/byte_keyboard.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace kelvane {
namespace {

bool isRegularFile(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

ByteKeyboard::ByteKeyboard(int inputFd, SignalHub& signals)
    : fd_(inputFd), signals_(signals), seekable_(isRegularFile(inputFd)) {}

bool ByteKeyboard::keyWaiting() {
    if (next_ < end_) return true;
    // End of input counts as readable until refill has met it, so readKey may still return nothing
    // after a true.
    return !ended_ && readable(0);
}

bool ByteKeyboard::readable(int timeoutMs) {
    pollfd input{fd_, POLLIN, 0};
    return poll(&input, 1, timeoutMs) > 0 && input.revents != 0;
}

std::optional<Key> ByteKeyboard::readKey() {
    if (next_ == end_ && !refill()) return std::nullopt;
    return Key::character(buffer_[next_++]);
}

bool ByteKeyboard::refill() {
    // Drops whatever is unread, so call this only when the block is used up.
    next_ = end_ = 0;
    while (!ended_) {
        std::array<pollfd, 2> fds{{{fd_, POLLIN, 0}, {signals_.wakeFd(), POLLIN, 0}}};
        const int ready = poll(fds.data(), fds.size(), -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "waiting for input");
        }
        if (fds[1].revents != 0) signals_.serve();  // may end the program
        if (fds[0].revents == 0) continue;
        const ssize_t count = read(fd_, buffer_.data(), buffer_.size());
        if (count > 0) {
            end_ = static_cast<std::size_t>(count);
            return true;
        }
        // The end is remembered: later calls return false without reading again. EINTR and EAGAIN
        // only repeat the wait.
        if (count == 0 || (errno != EINTR && errno != EAGAIN)) ended_ = true;
    }
    return false;
}

void ByteKeyboard::discardTypeAhead() {
    if (seekable_) return;
    next_ = end_ = 0;
    // Only what is there now: a writer that keeps writing must not hold us here.
    int waiting = 0;
    if (ioctl(fd_, FIONREAD, &waiting) != 0) return;
    auto left = static_cast<std::size_t>(waiting);
    // With 5000 bytes waiting, this reads 4096 and then 904. next_ and end_ stay 0, so none of
    // them becomes a key.
    while (left > 0) {
        const ssize_t count = read(fd_, buffer_.data(), std::min(left, buffer_.size()));
        if (count <= 0) break;
        left -= static_cast<std::size_t>(count);
    }
}

}  // namespace kelvane
