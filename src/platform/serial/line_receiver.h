#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <thread>

#include "interfaces/serial_line.h"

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

    /// Starts the thread on `lineFd` (non-blocking). `wakeFd` may be -1. False,
    /// with the system's words in `reason`, when it cannot be started.
    bool start(int lineFd, int wakeFd, ReceiveSink& sink, ChunkHandler onChunk,
               std::string& reason);
    /// Stops and joins the thread; safe to call when it is not running.
    void stop();

  private:
    std::thread thread_;
    int stopRead_ = -1;
    int stopWrite_ = -1;
};

}  // namespace kelvane
