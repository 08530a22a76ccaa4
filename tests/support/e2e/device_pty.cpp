/*
 * Plays the device's end of a pty pair: the test writes and reads the master while the program
 * uses the slave by its path. The master is non-blocking, so both directions try the call first
 * and then wait in poll for what is left of a deadline.
 */
#include "e2e/device_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "e2e/system_calls.h"

namespace kelvane::e2e {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

DevicePty::DevicePty() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) fail("openpty");
    for (const int fd : {master_, slave_}) {
        if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) fail("fcntl");
    }
    // Without O_NONBLOCK a read or write on the master could block past the deadline that the poll
    // calls keep.
    const int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) fail("fcntl");
    path_ = name;
}

DevicePty::~DevicePty() {
    close(master_);
    close(slave_);
}

void DevicePty::write(std::string_view bytes) {
    const auto deadline = Clock::now() + kGenerousTimeout;
    while (!bytes.empty()) {
        const ssize_t written = ::write(master_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) fail("write to the device");
        pollfd room{master_, POLLOUT, 0};
        // Rounding up keeps a remainder of 0.4 ms as a wait of 1 ms; rounded down it would be 0
        // and end the wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || poll(&room, 1, static_cast<int>(left.count())) == 0) {
            throw std::runtime_error("the program does not read the device");
        }
    }
}

std::string DevicePty::readBytes(std::size_t count, Timeout timeout) {
    std::string got;
    const auto deadline = Clock::now() + timeout;
    char buffer[4096];
    while (got.size() < count) {
        // The request is capped at what is still missing, so bytes beyond `count` stay in the pty
        // for the next call.
        const ssize_t n = read(master_, buffer, std::min(sizeof buffer, count - got.size()));
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd ready{master_, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    }
    return got;
}

std::string DevicePty::readFor(Timeout timeout) {
    // The cast gives the largest std::size_t, a count that is not reached, so the wait for more
    // bytes ends the read.
    return readBytes(static_cast<std::size_t>(-1), timeout);
}

}  // namespace kelvane::e2e
