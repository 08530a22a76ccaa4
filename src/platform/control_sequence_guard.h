#pragma once

#include <string>

namespace kelvane {

/// Keeps the key decoder library away from a fault of its own: a control
/// sequence (CSI) with an intermediate byte (0x20 to 0x2F) before a final
/// letter, such as ESC [ 1 SP D, makes it read outside its tables and crash.
/// No key sends such a sequence; the guard follows the byte stream as the
/// decoder will read it and turns the final byte of every such sequence into
/// one that the decoder reports as an unknown sequence.
class ControlSequenceGuard {
  public:
    /// Rewrites, in place, the bytes about to be given to the decoder.
    void filter(std::string& bytes);
    /// The decoder has let go of every byte: the next byte begins a key.
    void reset();

  private:
    enum class State { Ground, Escape, Sequence, Utf8 };

    void ground(char& byte);

    State state_ = State::Ground;
    int continuationBytes_ = 0;  ///< still to come in a UTF-8 character
    bool intermediateSeen_ = false;
};

}  // namespace kelvane
