#include "platform/terminal/control_sequence_guard.h"

#include "interfaces/ascii.h"

namespace kelvane {
namespace {

using ascii::kEscape;
constexpr unsigned char kEightBitCsi = 0x9B;  // read as a CSI where a key begins
constexpr unsigned char kEightBitDcs = 0x90;  // ... and these as control strings
constexpr unsigned char kEightBitOsc = 0x9D;
constexpr char kPlainC1 = '\x80';     // a C1 byte that begins nothing: no key
constexpr char kHarmlessFinal = 'x';  // no handler: an unknown sequence
constexpr char kNoMarker = ';';       // where a private marker stood

/// The longest sequence a key sends is far shorter (ESC [ 27 ; 5 ; 127 ~).
constexpr std::size_t kLongestSequence = 32;
/// The numbers of the key forms: a key, a modifier and a character code.
constexpr int kMostSeparators = 2;
/// The largest number a key sends is a character code (1114111).
constexpr int kMostDigits = 7;
/// Esc Esc is one Esc key, and so is every longer run.
constexpr int kMostEscapes = 2;

bool isFinal(unsigned char byte) { return byte >= 0x40 && byte <= 0x7F; }
bool isDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }
bool isPrivateMarker(unsigned char byte) { return byte >= '<' && byte <= '?'; }
bool isSequenceByte(unsigned char byte) { return byte >= 0x20 && byte <= 0x3F; }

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
    std::size_t kept = 0;
    for (char byte : bytes) {
        if (step(byte)) bytes[kept++] = byte;
    }
    bytes.resize(kept);
}

bool ControlSequenceGuard::step(char& byte) {
    const auto value = static_cast<unsigned char>(byte);
    switch (state_) {
        case State::Ground:
            return ground(byte);
        case State::Utf8:
            if (value >= 0x80 && value <= 0xBF) {
                if (--continuationBytes_ == 0) state_ = State::Ground;
                return true;
            }
            // A broken character ends where the decoder gives up on it.
            state_ = State::Ground;
            return ground(byte);
        case State::Escape:
            if (value == kEscape) {
                if (escapes_ == kMostEscapes) return false;
                ++escapes_;
                return true;
            }
            state_ = State::Ground;
            if (value == '[') {
                beginSequence();
            } else if (value == 'P') {
                byte = 'p';  // Alt-P, not the opener of a control string
            } else if (value == ']') {
                byte = '}';  // Alt and a character without a key of the PC
            } else {
                // ESC and a key: the key begins at this byte (Alt).
                return ground(byte);
            }
            return true;
        case State::Sequence:
            return sequence(byte);
        case State::SequenceRest:
            // The rest of a sequence that was ended early is dropped up to its
            // final byte; a byte that cannot be part of it begins a key.
            if (isSequenceByte(value)) return false;
            state_ = State::Ground;
            if (isFinal(value)) return false;
            return ground(byte);
    }
    return true;
}

bool ControlSequenceGuard::ground(char& byte) {
    const auto value = static_cast<unsigned char>(byte);
    if (value == kEscape) {
        state_ = State::Escape;
        escapes_ = 1;
    } else if (value == kEightBitCsi) {
        beginSequence();
    } else if (value == kEightBitDcs || value == kEightBitOsc) {
        byte = kPlainC1;
    } else if (const int continuations = continuationsAfter(value); continuations > 0) {
        state_ = State::Utf8;
        continuationBytes_ = continuations;
    }
    return true;
}

void ControlSequenceGuard::beginSequence() {
    state_ = State::Sequence;
    length_ = 0;
    plain_ = true;
    separators_ = 0;
    digits_ = 0;
    firstNumber_ = -1;
    numberMissing_ = false;
}

bool ControlSequenceGuard::sequence(char& byte) {
    const auto value = static_cast<unsigned char>(byte);
    if (isFinal(value)) {
        if (!keyForm(value)) byte = kHarmlessFinal;
        state_ = State::Ground;
        return true;
    }
    if (length_ == kLongestSequence) {
        byte = kHarmlessFinal;
        state_ = State::SequenceRest;
        return true;
    }
    ++length_;
    if (isDigit(value)) {
        if (++digits_ > kMostDigits) {
            plain_ = false;
        } else if (separators_ == 0) {
            firstNumber_ = (firstNumber_ < 0 ? 0 : firstNumber_ * 10) + (value - '0');
        }
    } else if (value == ';') {
        if (digits_ == 0) numberMissing_ = true;
        ++separators_;
        digits_ = 0;
    } else {
        plain_ = false;
        // The decoder's terminfo table may take ESC [ < for the start of a
        // mouse report and read the next three bytes as its coordinates.
        if (length_ == 1 && isPrivateMarker(value)) byte = kNoMarker;
    }
    return true;
}

bool ControlSequenceGuard::keyForm(unsigned char final) const {
    if (!plain_ || separators_ > kMostSeparators) return false;
    switch (final) {
        case 'M':
            // A mouse report: its short form takes the next three bytes along.
            return false;
        case 'u':
            return firstNumber_ >= 0;
        case '~':
            // The first number names the key; without one the decoder takes
            // the number the sequence before left behind (ESC [ ~ after
            // ESC [ 11 ~ is F1 again). ESC [ 27 ; modifier ; code ~ needs all
            // three numbers.
            if (firstNumber_ < 0) return false;
            return firstNumber_ != 27 ||
                   (separators_ == kMostSeparators && !numberMissing_ && digits_ > 0);
        default:
            return true;
    }
}

void ControlSequenceGuard::reset() {
    state_ = State::Ground;
    continuationBytes_ = 0;
    escapes_ = 0;
}

}  // namespace kelvane
