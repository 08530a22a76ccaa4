#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "interfaces/attention.h"

namespace kelvane {

/// Why the print server or IPP printer at `host` (a name, an address, or the
/// path of a local socket) and `port` cannot be reached, in the system's words;
/// std::nullopt when it takes a connection. libcups words such failures loosely
/// ("Host is down" for a refused connection) and looks names up without
/// serving signals: this connection of the program's own serves them
/// (`wakeFd`, `attention`; a termination throws TerminationRequest) and is
/// closed again at once. A local socket is tried without blocking: a server
/// whose backlog is full is there.
std::optional<std::string> printServerUnreachable(const std::string& host, int port,
                                                  std::chrono::milliseconds connectTime, int wakeFd,
                                                  Attention& attention);

}  // namespace kelvane
