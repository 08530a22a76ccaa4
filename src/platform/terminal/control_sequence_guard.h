#pragma once

#include <cstddef>
#include <string>

namespace kelvane {

/// Keeps the key decoder library away from its faults. It reads every control
/// sequence (CSI) up to its final byte, however long, and looks things up in
/// its tables with what it found: a private marker (ESC [ ? Z) or an
/// intermediate byte (ESC [ 1 SP D) makes it read outside them, a missing
/// number gives a key made of an unset value (ESC [ ; 5 u) or of the numbers
/// the sequence before left behind (ESC [ ~), and a sequence
/// without its final byte fills its buffer for good. Control strings (ESC P,
/// ESC ]) it holds until a string terminator that may never come.
///
/// The guard follows the byte stream as the decoder will read it and rewrites
/// it on the way in: every control sequence of another form than the keys
/// send ends in a final byte that the decoder reports as an unknown sequence;
/// one that grows past the longest key is ended there and the rest of it is
/// dropped; the openers of control strings become the Alt keys they also are;
/// runs of Esc are cut to the two that the decoder reads as one Esc.
class ControlSequenceGuard {
  public:
    /// Rewrites, in place, the bytes about to be given to the decoder. The
    /// bytes never grow; dropped bytes make them shorter.
    void filter(std::string& bytes);
    /// The decoder has let go of every byte: the next byte begins a key.
    void reset();

  private:
    enum class State { Ground, Escape, Sequence, SequenceRest, Utf8 };

    /// Handles one byte; false drops it.
    bool step(char& byte);
    bool ground(char& byte);
    void beginSequence();
    bool sequence(char& byte);
    /// True when the sequence ending in `final` has the form of a key.
    bool keyForm(unsigned char final) const;

    State state_ = State::Ground;
    int continuationBytes_ = 0;  ///< still to come in a UTF-8 character
    int escapes_ = 0;            ///< Esc bytes in a row

    // The control sequence so far.
    std::size_t length_ = 0;  ///< bytes after the introducer
    bool plain_ = true;       ///< only digits and semicolons
    int separators_ = 0;      ///< semicolons
    int digits_ = 0;          ///< digits of the current number
    long firstNumber_ = -1;   ///< -1 while there is none
    bool numberMissing_ = false;
};

}  // namespace kelvane
