#pragma once

#include <chrono>
#include <string>

#include "interfaces/signal_service.h"

namespace kelvane {

struct TcpConnection {
    int fd = -1;         ///< non-blocking, close-on-exec, keepalive on; -1 on failure
    std::string reason;  ///< the system's words for a failure
};

/// Connects to HOST:PORT, trying each of the host's addresses within one time
/// bound for them all. The waits, the name lookup's included, serve signals
/// (`wakeFd`, `signalService`), so a termination ends them at once
/// (TerminationRequest). A connection that dies
/// without a word from the far end is noticed within about a minute.
TcpConnection connectTcp(const std::string& host, const std::string& port,
                         std::chrono::milliseconds connectTime, int wakeFd,
                         SignalService& signalService);

}  // namespace kelvane
