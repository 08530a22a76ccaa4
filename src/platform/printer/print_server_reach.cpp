/*
 * Makes one trial connection to a print server and turns its failure into the system's words. A
 * host that begins with "/" is taken as a socket path and gets a single non-blocking connect; any
 * other goes to connectTcp with the time bound and the wake descriptor. The descriptor is closed
 * on both paths, so the caller gets a verdict and no connection.
 */
#include "platform/printer/print_server_reach.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/system/tcp_connect.h"

namespace kelvane {

std::optional<std::string> printServerUnreachable(const std::string& host, int port,
                                                  std::chrono::milliseconds connectTime, int wakeFd,
                                                  Attention& attention) {
    if (host.starts_with("/")) {
        sockaddr_un address{};
        if (host.size() >= sizeof address.sun_path) return std::nullopt;
        address.sun_family = AF_UNIX;
        std::copy(host.begin(), host.end(), address.sun_path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return std::nullopt;
        // errno is read before close, which may change it.
        const int error =
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0
                                                                                            : errno;
        ::close(fd);
        if (error == 0 || error == EAGAIN || error == EINPROGRESS) return std::nullopt;
        return std::string(std::strerror(error));
    }
    const TcpConnection probe =
        connectTcp(host, std::to_string(port), connectTime, wakeFd, attention);
    if (probe.fd < 0) return probe.reason;
    ::close(probe.fd);
    return std::nullopt;
}

}  // namespace kelvane
