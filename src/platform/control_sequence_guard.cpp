#include "platform/control_sequence_guard.h"

namespace kelvane {
namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kEightBitCsi = 0x9B;  // read as a CSI where a key begins
constexpr char kHarmlessFinal = 'x';          // no handler: an unknown sequence

bool isFinal(unsigned char byte) { return byte >= 0x40 && byte <= 0x7F; }
bool isIntermediate(unsigned char byte) { return byte >= 0x20 && byte <= 0x2F; }

/// The continuation bytes that the decoder expects after a UTF-8 lead byte.
int continuationsAfter(unsigned char lead) {
    if (lead >= 0xC0 && lead <= 0xDF) return 1;
    if (lead >= 0xE0 && lead <= 0xEF) return 2;
    if (lead >= 0xF0 && lead <= 0xF7) return 3;
    if (lead >= 0xF8 && lead <= 0xFB) return 4;
    if (lead >= 0xFC && lead <= 0xFD) return 5;
    return 0;
}

}  // namespace

void ControlSequenceGuard::filter(std::string& bytes) {
    for (char& byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        switch (state_) {
            case State::Ground:
                ground(byte);
                break;
            case State::Utf8:
                if (value >= 0x80 && value <= 0xBF) {
                    if (--continuationBytes_ == 0) state_ = State::Ground;
                } else {
                    // A broken character ends where the decoder gives up on it.
                    state_ = State::Ground;
                    ground(byte);
                }
                break;
            case State::Escape:
                if (value == '[') {
                    state_ = State::Sequence;
                    intermediateSeen_ = false;
                } else if (value != kEscape) {
                    // ESC and a key: the key begins at this byte (Alt).
                    state_ = State::Ground;
                    ground(byte);
                }
                break;
            case State::Sequence:
                if (isFinal(value)) {
                    if (intermediateSeen_) byte = kHarmlessFinal;
                    state_ = State::Ground;
                } else if (isIntermediate(value)) {
                    intermediateSeen_ = true;
                }
                break;
        }
    }
}

void ControlSequenceGuard::ground(char& byte) {
    const auto value = static_cast<unsigned char>(byte);
    if (value == kEscape) {
        state_ = State::Escape;
    } else if (value == kEightBitCsi) {
        state_ = State::Sequence;
        intermediateSeen_ = false;
    } else if (const int continuations = continuationsAfter(value); continuations > 0) {
        state_ = State::Utf8;
        continuationBytes_ = continuations;
    }
}

void ControlSequenceGuard::reset() {
    state_ = State::Ground;
    continuationBytes_ = 0;
    intermediateSeen_ = false;
}

}  // namespace kelvane
