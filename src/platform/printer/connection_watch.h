#pragma once

#include <cups/http.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "interfaces/signal_service.h"
#include "platform/system/stoppable_thread.h"

namespace kelvane {

/// libcups looks at its wait callback only when a wait of 0.1 s sees
/// nothing, and not at all in its TLS handshake or its connect: a server that
/// trickles bytes, floods them, or takes the connection and never answers
/// the handshake would hold a call, and a stop, for ever. While a
/// ConnectionWatch lives, a thread of its own (blocking the asynchronous
/// signals) ends the libcups call on the calling thread once an end is asked
/// for (`wakeFd` readable and `signalService.endRequested()`, when no end had
/// been asked for before), once `deadline` has passed, or once more than
/// `maxBytes` have come in over the connection (TCP only; 0: no bound). It
/// shuts the connection's socket down, so that every read and the handshake
/// fail at once; before the socket is there (libcups's connect), it sets
/// cancel() and wakes the calling thread with a signal of its own, so that
/// the connect looks at cancel() at once. The caller then serves the signal
/// or reports why the call ended.
class ConnectionWatch {
  public:
    enum class End : std::uint8_t { None, Stop, Deadline, TooLarge };

    ConnectionWatch(http_t* http, int wakeFd, const SignalService& signalService,
                    std::chrono::steady_clock::time_point deadline, std::uint64_t maxBytes = 0);

    /// For httpReconnect2's `cancel`: set once the watch ends the call.
    int* cancel() { return &cancel_; }
    /// Why the watch ended the call; None while it did not.
    End end() const { return end_.load(); }
    /// From now on the bytes that came in since the watch began are bounded
    /// by `maxBytes` (0: no bound).
    void limitBytes(std::uint64_t maxBytes) { maxBytes_.store(maxBytes); }
    std::uint64_t byteLimit() const { return maxBytes_.load(); }
    /// Whether the connection's socket was there (connected) when the watch
    /// ended the call: a connect that timed out, or a TLS handshake.
    bool connectedAtEnd() const { return connectedAtEnd_.load(); }

  private:
    void watch(int stopFd, http_t* http, int wakeFd, const SignalService& signalService,
               std::chrono::steady_clock::time_point deadline);
    /// Ends the watched call, and keeps it ended until the watch is stopped.
    void endCall(int stopFd, http_t* http);

    int cancel_ = 0;
    pthread_t caller_;
    std::atomic<std::uint64_t> maxBytes_;
    std::atomic<End> end_{End::None};
    std::atomic<bool> connectedAtEnd_{false};
    // Last: the thread ends before what it uses goes.
    StoppableThread thread_;
};

}  // namespace kelvane
