/*
 * Works out which print server a setting means, then finds an address at which it accepts
 * connections. serverOf yields host, port and encryption; findAddress connects to that host and
 * port, reads the peer's address from the socket and closes it, so only the address outlives the
 * call.
 */
#include "platform/printer/print_server_place.h"

#include <cups/cups.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/printer/print_server_unreachable.h"
#include "platform/printer/print_system_setting.h"
#include "platform/system/tcp_connect.h"

namespace kelvane {

std::optional<ServerPlace> serverOf(const std::string& setting) {
    const std::optional<PrintSystemSetting> where = parsePrintSystemSetting(setting);
    if (!where) return std::nullopt;
    if (where->kind == PrintSystemSetting::Kind::Address) {
        const std::optional<UriParts> parts = separateUri(where->uri);
        if (!parts) return std::nullopt;
        // An ipps address demands TLS whatever the cups configuration says; any other scheme
        // follows that configuration.
        const http_encryption_t encryption =
            parts->scheme == "ipps" ? HTTP_ENCRYPTION_ALWAYS : cupsEncryption();
        return ServerPlace{parts->host, parts->port, encryption, {}};
    }
    return ServerPlace{hostToLookUp(cupsServer()), ippPort(), cupsEncryption(),
                       ": print server " + machinePrintServerName()};
}

std::optional<std::string> findAddress(const ServerPlace& server, std::chrono::milliseconds bound,
                                       int wakeFd, SignalService& signalService,
                                       http_addrlist_t& found) {
    // A path names a local socket, which has no TCP address to find.
    if (server.host.starts_with("/")) return localSocketUnreachable(server.host);
    const TcpConnection probe =
        connectTcp(server.host, std::to_string(server.port), bound, wakeFd, signalService);
    if (probe.fd < 0) return probe.reason;
    socklen_t length = sizeof found.addr;
    const bool named = ::getpeername(probe.fd, &found.addr.addr, &length) == 0;
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(probe.fd);
    if (!named) return std::strerror(error);
    // Here nothing means success, with `found.addr` filled in; a string is the failure's reason.
    return std::nullopt;
}

}  // namespace kelvane
