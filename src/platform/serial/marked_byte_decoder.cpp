#include "platform/serial/marked_byte_decoder.h"

namespace kelvane {

namespace {

constexpr std::uint8_t kMarkStart = 0xFF;

}  // namespace

void MarkedByteDecoder::feed(std::uint8_t byte, ReceiveSink& sink) {
    switch (state_) {
        case State::Data:
            if (byte == kMarkStart) {
                state_ = State::AfterFf;
            } else {
                sink.received(byte, LineErrors{});
            }
            return;
        case State::AfterFf:
            if (byte == 0x00) {
                state_ = State::AfterFf00;
                return;
            }
            state_ = State::Data;
            sink.received(kMarkStart, LineErrors{});
            // FF FF is one data byte FF; anything else after a lone FF (which
            // the driver does not send) is data of its own.
            if (byte != kMarkStart) sink.received(byte, LineErrors{});
            return;
        case State::AfterFf00: {
            state_ = State::Data;
            LineErrors errors;
            if (byte == 0x00) {
                errors.breakSeen = true;
            } else if (parityChecked_) {
                errors.parity = true;
            } else {
                errors.framing = true;
            }
            sink.received(byte, errors);
            return;
        }
    }
}

}  // namespace kelvane
