#pragma once

#include <termios.h>

#include <string_view>

namespace kelvane {

/// Owns the terminal settings of standard input: raw mode while the program
/// runs (no echo, no ICANON, no ISIG, no IXON, no IEXTEN, no ICRNL), the
/// settings found at start put back by restore(), which is safe to call twice,
/// from the destructor, before a stop, and from a crash handler. The crash
/// path also serves every other signal whose default action ends the process
/// (unless it was found ignored or handled): the settings come back, then the
/// process dies of the signal as before.
class TerminalSession {
  public:
    explicit TerminalSession(int inputFd);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    /// Puts the terminal into raw mode (again, after a continue). A terminal
    /// that has gone ends the program as a hang-up (endAsHangUp).
    void enterRawMode();
    /// Gives the terminal settings back as found. False when the terminal has
    /// gone (isTerminalGone), so that nothing is left to give back.
    bool restore();
    /// What a crash writes to `outputFd` after the settings: the display's own
    /// closing modes (cursor shape and visibility), at most 64 bytes.
    void setCrashOutput(int outputFd, std::string_view bytes);

  private:
    int fd_;
    termios saved_{};
    bool haveSaved_ = false;
    bool raw_ = false;
    bool ownsCrashPath_ = false;  ///< this session's settings are put back on a crash
};

}  // namespace kelvane
