#pragma once

#include <optional>

#include "interfaces/key.h"

namespace kelvane {

/// The operator's keys: a terminal, or standard input read one byte at a time.
class Keyboard {
  public:
    virtual ~Keyboard() = default;

    /// True when standard input is not a terminal: every byte is one key, the
    /// byte's value its character code (byte 0 included).
    virtual bool redirected() const = 0;

    /// True when a key can be read without waiting: a byte waits on the input
    /// or in the decoder. Never blocks.
    virtual bool keyWaiting() = 0;

    /// Waits, without a time limit and without spinning, for the next key.
    /// std::nullopt when a redirected input has ended. Serves signals while it
    /// waits (a stop, a resize); a termination signal, and a terminal that
    /// hangs up, throw TerminationRequest.
    virtual std::optional<Key> readKey() = 0;

    /// Drops every key typed ahead and not yet read.
    virtual void discardTypeAhead() = 0;
};

}  // namespace kelvane
