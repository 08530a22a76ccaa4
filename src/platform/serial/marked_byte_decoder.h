#pragma once

#include <cstdint>

#include "interfaces/serial_line.h"

namespace kelvane {

/// Turns the bytes of a tty read with PARMRK and INPCK set (and ISTRIP, IGNPAR
/// off) back into data bytes and line errors: FF FF is a data byte FF, FF 00 00
/// is a break (or an error on a byte 0), FF 00 x an error on x. The driver
/// marks a framing error and a parity error alike: on a line without parity
/// the mark is a framing error, on a line with parity it is taken for a parity
/// error (the driver's counters, where it keeps them, add the framing errors
/// they count). A mark may be split across reads.
class MarkedByteDecoder {
  public:
    /// `parityChecked`: the line is set up with parity (other than none).
    explicit MarkedByteDecoder(bool parityChecked = false) : parityChecked_(parityChecked) {}

    /// Feeds one byte read from the tty; hands every decoded byte to `sink`.
    void feed(std::uint8_t byte, ReceiveSink& sink);

  private:
    enum class State : std::uint8_t { Data, AfterFf, AfterFf00 };
    State state_ = State::Data;
    bool parityChecked_;
};

}  // namespace kelvane
