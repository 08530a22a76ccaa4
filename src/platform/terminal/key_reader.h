#pragma once

#include <cstddef>
#include <optional>

#include "interfaces/key.h"
#include "platform/terminal/key_decoder.h"

namespace kelvane {

/// Where the keyboard's bytes come from: an input that can be waited on and read.
class KeyInput {
  public:
    enum class Wake {
        Readable,  ///< bytes wait, or the input has ended
        TimeUp,    ///< the time limit passed without input
        Other,     ///< something else was served (a signal); look again
    };

    virtual ~KeyInput() = default;
    /// Waits for input, at most `timeoutMs` (-1: without a limit).
    virtual Wake wait(int timeoutMs) = 0;
    /// Reads at most `room` bytes into `into`: the count, 0 at the end of the
    /// input, -1 when nothing was read this time (an interrupted read).
    virtual long read(char* into, std::size_t room) = 0;
};

/// The keyboard's reading loop: decodes keys from what the input gives, waits
/// for the rest of a sequence only for the decoder's short wait, and never
/// waits while the decoder could not take what is waiting.
class KeyReader {
  public:
    KeyReader(KeyDecoder& decoder, KeyInput& input) : decoder_(decoder), input_(input) {}

    /// The next key; std::nullopt once the input has ended and every key is out.
    std::optional<Key> next();
    /// True once the input has ended.
    bool ended() const { return ended_; }

  private:
    void readInput();

    KeyDecoder& decoder_;
    KeyInput& input_;
    bool ended_ = false;
};

}  // namespace kelvane
