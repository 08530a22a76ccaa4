#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

namespace kelvane {

/// The screen's output (the terminal or the transcript), which must not hold
/// up the program's end. It writes all the bytes, going on after partial
/// writes and interrupted calls and waiting (in poll) while a non-blocking
/// descriptor is full, until `ending` says the program is to end: from then
/// on, and at once when that happens while a write is blocked (the signal
/// interrupts it), it never blocks: a terminal whose output was stopped
/// (Scroll Lock, Ctrl-S, tcflow) is started again, and what the descriptor
/// has not taken within half a second of the first such write is given up.
class EndBoundedOutput {
  public:
    /// An empty `ending` never asks for the end.
    EndBoundedOutput(int fd, std::function<bool()> ending);

    /// False when the descriptor fails or bytes were given up.
    bool write(std::string_view bytes);

  private:
    bool ending() const { return ending_ && ending_(); }
    bool writeWithoutBlocking(std::string_view bytes);

    int fd_;
    std::function<bool()> ending_;
    std::optional<std::chrono::steady_clock::time_point> giveUpAt_;
};

}  // namespace kelvane
