#include "platform/system/tcp_connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/system/worker_signals.h"
#include "platform/system/writable_wait.h"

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
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

/// A name lookup on a thread of its own: getaddrinfo cannot be interrupted,
/// and a resolver that does not answer would hold the program for its time-outs.
/// Shared with the thread, which may outlive a caller that left for a signal.
struct Lookup {
    std::string host;
    std::string port;
    int doneRead = -1;
    int doneWrite = -1;
    int error = 0;
    addrinfo* found = nullptr;
    std::atomic<bool> finished{false};  ///< error and found are set

    ~Lookup() {
        if (found != nullptr) ::freeaddrinfo(found);
        if (doneRead >= 0) ::close(doneRead);
        if (doneWrite >= 0) ::close(doneWrite);
    }
};

void runLookup(const std::shared_ptr<Lookup>& lookup) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    lookup->error =
        ::getaddrinfo(lookup->host.c_str(), lookup->port.c_str(), &hints, &lookup->found);
    lookup->finished.store(true, std::memory_order_release);
    const char byte = 1;
    while (::write(lookup->doneWrite, &byte, 1) < 0 && errno == EINTR) {
    }
}

/// The host's addresses, or the resolver's words in `reason`. A signal that
/// ends the program ends the wait at once (TerminationRequest).
AddressList resolve(const std::string& host, const std::string& port, int wakeFd,
                    SignalService& signalService, std::string& reason) {
    auto lookup = std::make_shared<Lookup>();
    lookup->host = host;
    lookup->port = port;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        reason = std::string("cannot look up the name: ") + std::strerror(errno);
        return nullptr;
    }
    lookup->doneRead = ends[0];
    lookup->doneWrite = ends[1];
    try {
        // The thread takes no signal: they stay with the waits that serve them.
        const WorkerSignalMask mask;
        std::thread(runLookup, lookup).detach();
    } catch (const std::system_error& e) {
        reason = std::string("cannot look up the name: ") + e.what();
        return nullptr;
    }

    std::array<pollfd, 2> fds{{{lookup->doneRead, POLLIN, 0}, {wakeFd, POLLIN, 0}}};
    while (true) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno != EINTR) {
                reason = std::string("cannot look up the name: ") + std::strerror(errno);
                return nullptr;
            }
            serveSignals(wakeFd, false, signalService);
            continue;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            serveSignals(wakeFd, true, signalService);
        } else if (fds[1].revents != 0) {
            fds[1].fd = -1;
        }
        if (fds[0].revents != 0 && lookup->finished.load(std::memory_order_acquire)) break;
    }
    if (lookup->error != 0) {
        reason = ::gai_strerror(lookup->error);
        return nullptr;
    }
    return AddressList(std::exchange(lookup->found, nullptr));
}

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
                         std::chrono::milliseconds connectTime, int wakeFd,
                         SignalService& signalService) {
    std::string lookupFailure;
    const AddressList addresses = resolve(host, port, wakeFd, signalService, lookupFailure);
    if (!addresses) return TcpConnection{-1, lookupFailure};

    const auto deadline = std::chrono::steady_clock::now() + connectTime;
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
            error = awaitWritable(fd.get(), wakeFd, signalService, deadline);
            if (error == 0) {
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
