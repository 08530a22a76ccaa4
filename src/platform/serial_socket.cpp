/*
 * Runs a scanner line over a TCP connection. open() resolves the setting, tries the addresses in
 * turn under one shared deadline, subscribes a wake pipe and starts the receiver on both
 * descriptors with a handler that passes each byte to the sink. While connecting, the hub's main
 * wake pipe is watched; the receiver gets the subscribed one. close() undoes these steps, and
 * open() calls it first and again when a step after the connection fails, so the line can be
 * reopened.
 */
#include "platform/serial_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/socket_setting.h"

namespace kelvane {

namespace {

/// Closes a descriptor unless it is released.
class OwnedFd {
  public:
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

/// A connection that dies without a word from the server (a cable pulled,
/// the server switched off) is noticed within about a minute.
void keepAlive(int fd) {
    // After 30 s of silence, 3 probes 10 s apart go unanswered before the connection fails: 30 + 3
    // * 10 = 60 s.
    const int on = 1;
    const int idleSeconds = 30;
    const int intervalSeconds = 10;
    const int probes = 3;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

struct Address {
    int family;
    int type;
    int protocol;
    sockaddr_storage address;
    socklen_t length;
};

std::vector<Address> addressesOf(const std::string& host, const std::string& port,
                                 std::string& reason) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); error != 0) {
        reason = ::gai_strerror(error);
        return {};
    }
    std::vector<Address> addresses;
    for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
        Address address{at->ai_family, at->ai_socktype, at->ai_protocol, {}, at->ai_addrlen};
        // Copied by value, because freeaddrinfo below releases what ai_addr points to;
        // sockaddr_storage has room for any family's address.
        std::memcpy(&address.address, at->ai_addr, at->ai_addrlen);
        addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    return addresses;
}

}  // namespace

SerialSocket::SerialSocket(std::string setting, SignalHub& signals,
                           std::chrono::milliseconds connectTime)
    : setting_(std::move(setting)), signals_(signals), connectTime_(connectTime) {}

SerialSocket::~SerialSocket() { close(); }

SerialResult SerialSocket::open(const LineSetup& /*setup: the server's own*/, ReceiveSink& sink) {
    close();
    const std::optional<SocketSetting> where = parseSocketSetting(setting_);
    if (!where || !where->port) {
        return SerialResult{SerialCondition::Unavailable, setting_ + ": not socket://HOST:PORT"};
    }
    if (SerialResult connected = connectTo(where->host, std::to_string(*where->port));
        !connected.ok()) {
        return connected;
    }
    try {
        wakeFd_ = signals_.subscribe();
    } catch (const std::runtime_error& e) {
        close();
        return SerialResult{SerialCondition::Unavailable, setting_ + ": " + e.what()};
    }
    // A socket carries no parity or framing marks, so each byte goes on with a default LineErrors.
    // The handler keeps a reference to the sink, which must therefore outlive the receiver's run.
    auto handler = [&sink](std::span<const std::uint8_t> chunk) {
        for (const std::uint8_t byte : chunk) sink.received(byte, LineErrors{});
    };
    std::string reason;
    if (!receiver_.start(fd_, wakeFd_, sink, std::move(handler), reason)) {
        close();
        return SerialResult{SerialCondition::Unavailable, setting_ + ": " + reason};
    }
    return SerialResult{};
}

SerialResult SerialSocket::connectTo(const std::string& host, const std::string& port) {
    // Stays only if the lookup succeeds with an empty list; a lookup error or a failed attempt
    // overwrites it.
    std::string reason = "no address";
    const std::vector<Address> addresses = addressesOf(host, port, reason);
    // Taken after the lookup, so the time that name resolution needs does not count against
    // connectTime_.
    const auto deadline = std::chrono::steady_clock::now() + connectTime_;
    for (const Address& at : addresses) {
        // Non-blocking, so that a slow connect returns EINPROGRESS and the waiting happens in
        // awaitConnection, where signals are served.
        OwnedFd fd(::socket(at.family, at.type | SOCK_NONBLOCK | SOCK_CLOEXEC, at.protocol));
        if (fd.get() < 0) {
            reason = std::strerror(errno);
            continue;
        }
        int error = 0;
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&at.address), at.length) != 0) {
            error = errno;
        }
        if (error == EINPROGRESS) error = awaitConnection(fd.get(), deadline);
        if (error == 0) {
            keepAlive(fd.get());
            fd_ = fd.release();
            return SerialResult{};
        }
        reason = std::strerror(error);
        if (error == ETIMEDOUT) break;  // the time bound covers all addresses
    }
    return SerialResult{SerialCondition::Unavailable, setting_ + ": " + reason};
}

int SerialSocket::awaitConnection(int fd, std::chrono::steady_clock::time_point deadline) {
    // The wait for the connection serves signals: the operator can end the
    // program while a server does not answer.
    std::array<pollfd, 2> fds{{{fd, POLLOUT, 0}, {signals_.wakeFd(), POLLIN, 0}}};
    while (true) {
        // Rounded up: 0.4 ms left becomes 1 rather than 0, so poll does not spin with a zero
        // timeout just before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return ETIMEDOUT;
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Looked at before the socket, so a pending end wins over a connection completed at the
        // same moment. serve() drains the pipe itself; a byte without a pending signal must be
        // drained here, or poll would keep returning at once.
        if ((fds[1].revents & POLLIN) != 0) {
            if (signals_.pending()) {
                signals_.serve();  // may end the program; the socket closes itself
            } else {
                SignalHub::drain(signals_.wakeFd());
            }
        }
        // Room, error or hang-up all end the wait; SO_ERROR then tells success (0) from the reason
        // the connect failed.
        if (fds[0].revents != 0) {
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
            return error;
        }
    }
}

void SerialSocket::close() {
    // The receiver goes first, since it was given both descriptors that are released below.
    receiver_.stop();
    if (wakeFd_ >= 0) {
        signals_.unsubscribe(wakeFd_);
        wakeFd_ = -1;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace kelvane
