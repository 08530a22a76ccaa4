/*
 * Tells whether a print server takes connections, and names the server this machine is set up to
 * use. printServerUnreachable picks the way by the first character of the host: "/" leads to one
 * non-blocking connect on the socket path, all else to connectTcp, after hostToLookUp has taken
 * off IPv6 brackets. Both close their trial connection before they return.
 */
#include "platform/printer/print_server_unreachable.h"

#include <cups/cups.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/system/tcp_connect.h"

namespace kelvane {

std::string hostToLookUp(std::string host) {
    // The length test leaves "[]" as it is, so brackets with nothing between them do not become an
    // empty host.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

std::string machinePrintServerName() {
    std::string name = cupsServer();
    if (!name.starts_with("/")) name += ":" + std::to_string(ippPort());
    return name;
}

std::optional<std::string> localSocketUnreachable(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return std::nullopt;
    address.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::nullopt;
    // errno is kept before close can change it.
    const int error =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
    ::close(fd);
    if (error == 0 || error == EAGAIN || error == EINPROGRESS) return std::nullopt;
    return std::string(std::strerror(error));
}

std::optional<std::string> printServerUnreachable(const std::string& host, int port,
                                                  std::chrono::milliseconds connectTime, int wakeFd,
                                                  SignalService& signalService) {
    if (host.starts_with("/")) return localSocketUnreachable(host);
    const TcpConnection probe =
        connectTcp(hostToLookUp(host), std::to_string(port), connectTime, wakeFd, signalService);
    if (probe.fd < 0) return probe.reason;
    ::close(probe.fd);
    return std::nullopt;
}

}  // namespace kelvane
