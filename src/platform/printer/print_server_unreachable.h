#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "interfaces/signal_service.h"

namespace kelvane {

/// A print server's host as a name lookup takes it: "[::1]", as CUPS_SERVER
/// names an IPv6 address, is ::1.
std::string hostToLookUp(std::string host);

/// The print server that this machine's client set-up names (CUPS_SERVER,
/// client.conf, the local scheduler), as messages name it: "HOST:PORT", or the
/// path of its local socket.
std::string machinePrintServerName();

/// Why the print server's local socket at `path` takes no connection, in the
/// system's words; std::nullopt when it takes one. Tried without blocking: a
/// server whose backlog is full is there.
std::optional<std::string> localSocketUnreachable(const std::string& path);

/// Why the print server or IPP printer at `host` (a name, an address, an IPv6
/// address in brackets, or the path of a local socket) and `port` cannot be
/// reached, in the system's words; std::nullopt when it takes a connection.
/// libcups words such failures loosely ("Host is down" for a refused
/// connection) and looks names up without serving signals: this connection of
/// the program's own serves them (`wakeFd`, `signalService`; a termination throws
/// TerminationRequest) and is closed again at once.
std::optional<std::string> printServerUnreachable(const std::string& host, int port,
                                                  std::chrono::milliseconds connectTime, int wakeFd,
                                                  SignalService& signalService);

}  // namespace kelvane
