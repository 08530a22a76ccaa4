/*
 * Plays a printer on a loopback TCP port, holding one connection at a time. The constructor starts
 * listening; a read first takes a connection if none is held, then collects bytes until the wanted
 * count, the peer's close or the deadline. A close seen by one read is remembered, so later reads
 * on that connection return at once with nothing.
 */
#include "e2e/printer_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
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

PrinterListener::PrinterListener() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (listener_ < 0) fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if (::bind(listener_, raw, length) != 0) fail("bind");
    if (::listen(listener_, 4) != 0) fail("listen");
    // The bind asked for port 0, which lets the kernel choose; its choice is read back here.
    if (::getsockname(listener_, raw, &length) != 0) fail("getsockname");
    port_ = ntohs(address.sin_port);
}

PrinterListener::~PrinterListener() {
    closeFd(connection_);
    closeFd(listener_);
}

std::string PrinterListener::setting() const {
    return "socket://127.0.0.1:" + std::to_string(port_);
}

void PrinterListener::stopListening() { closeFd(listener_); }

bool PrinterListener::accept(Timeout timeout) {
    if (connection_ >= 0) return true;
    if (listener_ < 0) return false;
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) != 1) return false;
    connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // A new connection: what the last one did no longer counts.
    if (connection_ >= 0) peerClosed_ = false;
    return connection_ >= 0;
}

std::string PrinterListener::readBytes(std::size_t count, Timeout timeout) {
    std::string got;
    // Taken before accept, so waiting for the connection and reading share one timeout.
    const auto deadline = Clock::now() + timeout;
    if (!accept(timeout)) return got;
    char buffer[4096];
    while (got.size() < count && !peerClosed_) {
        pollfd readable{connection_, POLLIN, 0};
        const int ready = ::poll(&readable, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        // Never takes more than was asked for: with 5000 wanted, a full first read of 4096 leaves
        // 904 for the next. Bytes beyond that stay in the socket for a later call.
        const ssize_t n = ::read(connection_, buffer, std::min(sizeof buffer, count - got.size()));
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            // A read error such as a reset counts as a close too.
            peerClosed_ = true;
        }
    }
    return got;
}

std::string PrinterListener::readToEnd(Timeout timeout) {
    return readBytes(static_cast<std::size_t>(-1), timeout);
}

bool PrinterListener::closedByPeer(Timeout timeout) {
    // Whatever is still unread is drained and thrown away here, so read wanted bytes first.
    readToEnd(timeout);
    return peerClosed_;
}

void PrinterListener::dropConnection() { closeFd(connection_); }

}  // namespace kelvane::e2e
