#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "interfaces/serial_line.h"
#include "platform/system/signal_hub.h"
#include "platform/system/stoppable_thread.h"

namespace kelvane {

/// The background receiver of a serial line: a thread that blocks in poll on
/// the line, a stop pipe and a signal wake pipe, hands every chunk read to a
/// handler, reports the line's end as lineGone() and a signal as wake().
class LineReceiver {
  public:
    /// Runs on the receiver thread with the bytes of one read.
    using ChunkHandler = std::function<void(std::span<const std::uint8_t>)>;

    LineReceiver() = default;
    ~LineReceiver();
    LineReceiver(const LineReceiver&) = delete;
    LineReceiver& operator=(const LineReceiver&) = delete;

    /// Starts the thread on `lineFd` (non-blocking), woken for signals by a
    /// wake pipe of its own from `signals`. False, with the system's words in
    /// `reason`, when it cannot be started.
    bool start(int lineFd, SignalHub& signals, ReceiveSink& sink, ChunkHandler onChunk,
               std::string& reason);
    /// Stops and joins the thread and gives its wake pipe back; safe to call
    /// when it is not running.
    void stop();

  private:
    std::optional<StoppableThread> thread_;
    SignalHub* signals_ = nullptr;
    int wakeFd_ = -1;
};

}  // namespace kelvane
