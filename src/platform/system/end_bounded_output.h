#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/system/non_blocking_writer.h"

namespace kelvane {

/// The screen's output (the terminal or the transcript), which must not hold
/// up the program's end. No write waits for room (NonBlockingWriter; where
/// only poll can tell the room, a write that still waits is ended by any
/// signal): while the descriptor takes nothing the output waits in poll on it
/// and on `wakeFd`, a
/// wake pipe of the signal hub's that this output drains, so a signal that
/// asks for the end ends the wait at once, whenever it comes. From the moment
/// `ending` says the program is to end, a terminal whose output was stopped
/// (Scroll Lock, Ctrl-S, tcflow) is started again, and what the descriptor
/// has not taken within half a second of the first such write is given up.
class EndBoundedOutput {
  public:
    /// An empty `ending` never asks for the end; a `wakeFd` of -1 is not
    /// watched (a signal then ends the wait only by interrupting the poll).
    EndBoundedOutput(int fd, std::function<bool()> ending, int wakeFd = -1);

    /// False when the descriptor fails or bytes were given up.
    bool write(std::string_view bytes);
    /// The errno of the failure of the last write (EIO for a hung-up
    /// terminal), 0 when it succeeded or gave bytes up.
    int failure() const { return failure_; }

  private:
    bool ending() const { return ending_ && ending_(); }
    bool writeWithoutBlocking(std::string_view bytes);
    /// Until the descriptor has room, the wake pipe was readable (drained
    /// here) or `timeoutMs` (-1: no limit) passed.
    void awaitRoomOrWake(int timeoutMs) const;
    bool failed(int error);

    int fd_;
    NonBlockingWriter writer_;
    std::function<bool()> ending_;
    int wakeFd_;
    int failure_ = 0;
    std::optional<std::chrono::steady_clock::time_point> giveUpAt_;
};

}  // namespace kelvane
