#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "interfaces/key.h"
#include "platform/terminal/control_sequence_guard.h"

struct TermKey;

namespace kelvane {

/// Turns the bytes a terminal sends into the keys of the PC keyboard. The bytes
/// are pushed in; keys are taken out one at a time. A byte that may begin a
/// longer sequence (a lone Esc) is held until more bytes arrive or the caller,
/// after escapeWaitMs() without input, asks for it with nextForced().
class KeyDecoder {
  public:
    enum class Status {
        Key,       ///< `key` holds the next key
        NeedMore,  ///< the bytes held may begin a sequence: wait, then force
        Empty,     ///< nothing held
    };
    struct Result {
        Status status = Status::Empty;
        Key key{};
    };

    /// `term` is the terminal type (the TERM value; null or empty for none), whose
    /// terminfo entry names the sequences of its keys. With `utf8` the input is
    /// UTF-8 text translated to the PC character set; otherwise each byte from
    /// 128 to 255 is taken as that character code unchanged.
    KeyDecoder(const char* term, bool utf8);
    ~KeyDecoder();
    KeyDecoder(const KeyDecoder&) = delete;
    KeyDecoder& operator=(const KeyDecoder&) = delete;

    /// How many input bytes push() takes now.
    std::size_t room() const;
    /// Adds input; `bytes` must not be longer than room().
    void push(std::string_view bytes);

    /// The next complete key.
    Result next();
    /// The next key, taking a held prefix as the key it is on its own (Esc).
    Result nextForced();

    /// True while bytes are held, complete keys or a prefix.
    bool holdsBytes() const;
    /// Drops every byte held.
    void clear();
    /// How long to wait for the rest of a sequence before forcing.
    int escapeWaitMs() const;

  private:
    Result take(bool force);
    /// Gives the decoder `bytes` after the guard has seen them.
    void feed(std::string bytes);
    /// Drops what the decoder has let go of from `held_`.
    void trimHeld();
    /// After a forced key the decoder reads the bytes it still holds from the
    /// start of a key: the guard reads them again from there too.
    void rereadHeld();

    TermKey* termkey_;
    ControlSequenceGuard guard_;
    std::string held_;  ///< the bytes the decoder holds, as it was given them
    bool utf8_;
    bool vt220FunctionKeys_;  ///< F13 to F20 are Shift-F3 to Shift-F10 (Linux console, rxvt)
};

}  // namespace kelvane
