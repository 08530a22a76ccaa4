#pragma once

#include <optional>

#include "interfaces/keyboard.h"
#include "platform/system/signal_hub.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/key_reader.h"

namespace kelvane {

/// The keys of the terminal on standard input (in raw mode, set by the terminal
/// session), decoded into PC keys. Waits block in poll on the terminal and the
/// signal hub's wake pipe; only a held Esc waits with a time limit, the decoder's
/// short wait for the rest of a sequence.
class TtyKeyboard : public Keyboard, private KeyInput {
  public:
    /// The terminal type comes from TERM.
    TtyKeyboard(int inputFd, SignalHub& signals, bool utf8);
    /// With the terminal type given (null for none).
    TtyKeyboard(int inputFd, SignalHub& signals, bool utf8, const char* term);

    bool redirected() const override { return false; }
    bool keyWaiting() override;
    std::optional<Key> readKey() override;
    void discardTypeAhead() override;

  private:
    /// Polls the terminal and the signal hub's wake pipe; serves the signals.
    Wake wait(int timeoutMs) override;
    long read(char* into, std::size_t room) override;

    int fd_;
    SignalHub& signals_;
    KeyDecoder decoder_;
    KeyReader reader_;
};

}  // namespace kelvane
