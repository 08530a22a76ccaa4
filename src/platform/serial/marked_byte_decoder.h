#pragma once

#include <cstdint>

#include "interfaces/serial_line.h"

namespace kelvane {

/// Turns the bytes of a tty read with PARMRK set (and ISTRIP, IGNPAR off) back
/// into data bytes and line errors: FF FF is a data byte FF, FF 00 00 is a
/// break (or a framing error on a byte 0), FF 00 x a framing error on x. A mark
/// may be split across reads.
class MarkedByteDecoder {
  public:
    /// Feeds one byte read from the tty; hands every decoded byte to `sink`.
    void feed(std::uint8_t byte, ReceiveSink& sink);

  private:
    enum class State : std::uint8_t { Data, AfterFf, AfterFf00 };
    State state_ = State::Data;
};

}  // namespace kelvane
