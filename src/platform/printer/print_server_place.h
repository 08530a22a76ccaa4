#pragma once

#include <cups/http.h>

#include <chrono>
#include <optional>
#include <string>

#include "interfaces/signal_service.h"

namespace kelvane {

/// Where the print server of a print system setting is.
struct ServerPlace {
    std::string host;  ///< a name, an address, or the path of a local socket
    int port = 0;
    http_encryption_t encryption = HTTP_ENCRYPTION_IF_REQUESTED;
    std::string words;  ///< how failures name it: "" or ": print server HOST:PORT"
};

/// The server of an ipp://, ipps:// or cups: setting; nothing for another.
std::optional<ServerPlace> serverOf(const std::string& setting);

/// The server's address in `found`, through a connection of the program's
/// own within `bound` (a local socket's path is only tried); the system's
/// words for a failure, if any. libcups looks names up without serving
/// signals, and words a connection that fails at once loosely ("Host is
/// down", "Connection timed out" for a refused one): this lookup ends at a
/// termination (TerminationRequest), and libcups is then given the address,
/// so it never looks the name up itself (nor when it reconnects).
std::optional<std::string> findAddress(const ServerPlace& server, std::chrono::milliseconds bound,
                                       int wakeFd, SignalService& signalService,
                                       http_addrlist_t& found);

}  // namespace kelvane
