#pragma once

#include <cups/http.h>

#include <atomic>
#include <chrono>

#include "interfaces/signal_service.h"
#include "platform/system/stoppable_thread.h"

namespace kelvane {

/// libcups's TLS handshake waits up to 10 s for the server and looks at no
/// callback meanwhile: a server that takes the connection but never answers
/// the handshake would hold a stop that long. While a HandshakeWatch lives,
/// a thread of its own (blocking the asynchronous signals) shuts the
/// connection's socket down once an end is asked for (`wakeFd` readable and
/// `signalService.endRequested()`, when no end had been asked for before) or
/// `deadline` has passed, so the handshake
/// fails at once; the caller then serves the signal or reports the time-out.
class HandshakeWatch {
  public:
    HandshakeWatch(http_t* http, int wakeFd, const SignalService& signalService,
                   std::chrono::steady_clock::time_point deadline);

    /// Whether the deadline passed and the socket was shut down for it.
    bool timedOut() const { return timedOut_.load(); }

  private:
    void watch(int stopFd, http_t* http, int wakeFd, const SignalService& signalService,
               std::chrono::steady_clock::time_point deadline);

    std::atomic<bool> timedOut_{false};
    // Last: the thread ends before what it uses goes.
    StoppableThread thread_;
};

}  // namespace kelvane
