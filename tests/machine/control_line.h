#pragma once

#include <string>

#include "machine/unix_stream.h"
#include "station/command.h"

namespace kelvane::machine {

using station::CommandResult;

/// The test's end of the machine's management line (ttyS0, control-line.sh
/// in the machine): shell commands run there as root, one at a time.
class ControlLine {
  public:
    /// Connects to the line's socket (QEMU's chardev) as soon as QEMU has it.
    ControlLine(const std::string& path, Timeout timeout);

    /// Until the machine's end answers: it starts late in the boot.
    void waitUntilReady(Timeout timeout);
    /// Runs `script` with sh in the machine; its status and everything it
    /// wrote. Throws when no answer comes within `timeout`.
    CommandResult run(const std::string& script, Timeout timeout = e2e::kGenerousTimeout);

  private:
    /// Sends the request and waits for its answer; false when none came.
    bool request(int id, const std::string& script, Timeout timeout, CommandResult& result);

    UnixStream stream_;
    std::string received_;
    int nextId_ = 1;
};

}  // namespace kelvane::machine
