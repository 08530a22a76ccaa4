/*
 * Connects to the first of a host's addresses that answers. The name is looked up first, then each
 * address gets a non-blocking connect whose wait also serves signals. One deadline, taken after
 * the lookup, bounds all the attempts together. Each attempt's socket belongs to an OwnedFd, which
 * closes it unless the connection succeeds and the caller takes it over.
 */
#include "platform/tcp_connect.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/writable_wait.h"

namespace kelvane {

namespace {

struct AddressListDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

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
    // Leaves -1 behind, so the destructor does not close what the new owner holds.
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// A silent peer is given up after 30 s idle and 3 probes 10 s apart, about 60 s. The results are
// ignored: a refused option does not fail the connection.
void keepAlive(int fd) {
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

TcpConnection connectTcp(const std::string& host, const std::string& port,
                         std::chrono::milliseconds connectTime, int wakeFd, Attention& attention) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, the resolver may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); error != 0) {
        return TcpConnection{-1, ::gai_strerror(error)};
    }
    // Owned from here on, so the list is freed on every way out, an exception from the wait
    // included; the loop's pointers lead into it.
    const AddressList addresses(found);

    const auto deadline = std::chrono::steady_clock::now() + connectTime;
    // Stays as it is only for an empty list; otherwise the last failed attempt overwrites it.
    std::string reason = "no address";
    for (const addrinfo* at = addresses.get(); at != nullptr; at = at->ai_next) {
        OwnedFd fd(::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            at->ai_protocol));
        if (fd.get() < 0) {
            reason = std::strerror(errno);
            continue;
        }
        int error = ::connect(fd.get(), at->ai_addr, at->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            // A termination while the far end does not answer leaves through here;
            // the descriptor closes itself.
            error = awaitWritable(fd.get(), wakeFd, attention, deadline);
            if (error == 0) {
                // Writable means only that the attempt is over. SO_ERROR tells how: 0 when
                // connected, or an errno such as ECONNREFUSED.
                socklen_t length = sizeof error;
                if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                    error = errno;
                }
            }
        }
        if (error == 0) {
            keepAlive(fd.get());
            return TcpConnection{fd.release(), {}};
        }
        reason = error == ETIMEDOUT ? "connection timed out: no answer within the connect time"
                                    : std::strerror(error);
        if (error == ETIMEDOUT) break;  // the time bound covers all addresses
    }
    return TcpConnection{-1, reason};
}

}  // namespace kelvane
