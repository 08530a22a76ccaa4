/*
 * Wraps a non-blocking Unix stream socket, with poll supplying the time limits. The constructor
 * retries until a listener accepts, write loops until the kernel has taken every byte, and
 * readSome hands back one chunk at most. The descriptor belongs to the object from connect to
 * destructor.
 */
#include "machine/unix_stream.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "e2e/system_calls.h"

namespace kelvane::machine {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

UnixStream::UnixStream(const std::string& path, Timeout timeout) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, because the copy below includes the terminating
    // NUL.
    if (path.size() >= sizeof address.sun_path) throw std::invalid_argument("too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // QEMU makes its sockets while it starts; no event tells when.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd_ < 0) e2e::fail("socket");
        if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return;
        // Saved because closing the descriptor may overwrite errno, which is put back before fail.
        const int error = errno;
        e2e::closeFd(fd_);
        // ENOENT means no socket file yet, ECONNREFUSED a file nobody listens on; other errors end
        // the wait at once.
        if ((error != ENOENT && error != ECONNREFUSED) || Clock::now() >= deadline) {
            errno = error;
            e2e::fail("connect to " + path);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

UnixStream::~UnixStream() { e2e::closeFd(fd_); }

void UnixStream::write(std::string_view bytes) {
    const auto deadline = Clock::now() + e2e::kGenerousTimeout;
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would
        // kill the test process.
        const ssize_t written = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) e2e::fail("send");
        pollfd room{fd_, POLLOUT, 0};
        if (poll(&room, 1, e2e::millisecondsUntil(deadline)) == 0) {
            throw std::runtime_error("the machine does not take the bytes");
        }
    }
}

std::string UnixStream::readSome(Timeout timeout) {
    pollfd ready{fd_, POLLIN, 0};
    if (closed_ || poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return {};
    char buffer[65536];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    // Set only when a read reaches the end of the stream, so closed() stays false while earlier
    // bytes are unread.
    if (got == 0) closed_ = true;
    if (got <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(got));
}

}  // namespace kelvane::machine
