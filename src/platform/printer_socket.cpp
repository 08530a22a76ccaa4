/*
 * Connects to a network printer and sends it single bytes, with signals served during the waits.
 * open() resolves the host and tries its addresses in turn under one shared deadline; the first
 * that connects becomes fd_, where -1 means not connected. The connect runs non-blocking so that
 * it can be timed, and the socket is then switched back to blocking. writeByte() therefore waits
 * for room itself before it sends.
 */
#include "platform/printer_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "platform/printer_failure.h"
#include "platform/socket_setting.h"
#include "platform/writable_wait.h"

namespace kelvane {

namespace {

struct AddressListDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

/// A printer switched off or unplugged while a byte waits is noticed within
/// about a minute instead of the system's two hours.
void keepAlive(int fd) {
    // Probing starts after 30 idle seconds and gives up after 3 unanswered probes 10 seconds
    // apart: 30 + 3 * 10 = 60 seconds.
    const int on = 1;
    const int idleSeconds = 30;
    const int intervalSeconds = 10;
    const int probes = 3;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

}  // namespace

PrinterSocket::PrinterSocket(std::string setting, Attention& attention, int wakeFd,
                             std::chrono::milliseconds connectTime)
    : setting_(std::move(setting)),
      attention_(attention),
      wakeFd_(wakeFd),
      connectTime_(connectTime) {}

PrinterSocket::~PrinterSocket() { close(); }

PrinterResult PrinterSocket::open() {
    close();
    const std::optional<SocketSetting> where = parseSocketSetting(setting_);
    if (!where) {
        return PrinterResult{PrinterCondition::Unavailable,
                             setting_ + ": not socket://HOST[:PORT]"};
    }
    return connectTo(where->host, std::to_string(where->port.value_or(kDefaultPort)));
}

PrinterResult PrinterSocket::connectTo(const std::string& host, const std::string& port) {
    addrinfo hints{};
    // Both IPv4 and IPv6 addresses are accepted, in the order the resolver returns them.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); error != 0) {
        return PrinterResult{PrinterCondition::Unavailable,
                             setting_ + ": " + ::gai_strerror(error)};
    }
    const AddressList addresses(found);

    // One time bound for all of the host's addresses together.
    const auto deadline = std::chrono::steady_clock::now() + connectTime_;
    // Holds the last address's failure, so that is the one reported when none connects.
    std::string reason = "no address";
    for (const addrinfo* at = addresses.get(); at != nullptr; at = at->ai_next) {
        const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                at->ai_protocol);
        if (fd < 0) {
            reason = std::strerror(errno);
            continue;
        }
        // A non-blocking connect normally returns EINPROGRESS; 0 means it finished at once and
        // needs no wait.
        int error = ::connect(fd, at->ai_addr, at->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            try {
                error = awaitWritable(fd, wakeFd_, attention_, deadline);
            } catch (...) {
                ::close(fd);  // a signal ends the program while the printer does not answer
                throw;
            }
            // Writable only means that the attempt has ended. SO_ERROR tells how: 0 for connected,
            // otherwise an error such as ECONNREFUSED.
            if (error == 0) {
                socklen_t length = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
            }
        }
        if (error == 0) {
            // If the switch back to blocking fails, this address counts as failed: the socket is
            // closed below and the next address is tried.
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
                keepAlive(fd);
                fd_ = fd;
                return PrinterResult{};
            }
            error = errno;
        }
        ::close(fd);
        reason = error == ETIMEDOUT ? "no answer within the connect time" : std::strerror(error);
        // The deadline is shared, so after a timeout the remaining addresses would have no time
        // left.
        if (error == ETIMEDOUT) break;
    }
    return PrinterResult{PrinterCondition::Unavailable, setting_ + ": " + reason};
}

PrinterResult PrinterSocket::writeByte(std::uint8_t byte) {
    if (fd_ < 0) return PrinterResult{PrinterCondition::Unavailable, setting_ + ": not connected"};
    while (true) {
        if (const int error = awaitWritable(fd_, wakeFd_, attention_); error != 0) {
            return sortWriteFailure(error, std::nullopt, setting_);
        }
        // MSG_NOSIGNAL turns a broken connection into an EPIPE error here instead of a signal that
        // would end the program.
        const ssize_t sent = ::send(fd_, &byte, 1, MSG_NOSIGNAL);
        if (sent == 1) return PrinterResult{};
        if (sent == 0) {
            return PrinterResult{PrinterCondition::OtherFailure,
                                 setting_ + ": the byte was not taken"};
        }
        const int error = errno;
        // An interrupted send took nothing, so repeating it after serving the signals cannot print
        // the byte twice.
        if (error == EINTR) {
            serveSignals(wakeFd_, false, attention_);
            continue;
        }
        return sortWriteFailure(error, std::nullopt, setting_);
    }
}

void PrinterSocket::close() {
    if (fd_ < 0) return;
    // The bytes already handed over still go out; nothing is added.
    ::shutdown(fd_, SHUT_WR);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace kelvane
