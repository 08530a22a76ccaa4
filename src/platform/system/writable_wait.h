#pragma once

#include <chrono>
#include <optional>

#include "interfaces/signal_service.h"

namespace kelvane {

/// Blocks until `fd` can take a byte, or shows an error or a hang-up (the
/// next write then tells which), serving the signals that arrive meanwhile:
/// `wakeFd` is readable while one waits, and SignalService::serve may throw
/// TerminationRequest. Returns 0, ETIMEDOUT once `deadline` has passed, or the
/// errno of a failed poll. A `wakeFd` below 0 is not watched.
int awaitWritable(int fd, int wakeFd, SignalService& signalService,
                  std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

/// Serves what the signal service has pending, after an EINTR or a wake-up.
/// `wakeReadable` says that a poll found `wakeFd` readable, so that a stale
/// wake byte may be read without blocking.
void serveSignals(int wakeFd, bool wakeReadable, SignalService& signalService);

}  // namespace kelvane
