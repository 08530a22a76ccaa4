#pragma once

#include <functional>
#include <vector>

#include "platform/system/stoppable_thread.h"

namespace kelvane {

/// Watches the terminal's descriptors on a thread of its own and calls `gone`
/// once, on that thread, when one of them hangs up (the terminal closed): the
/// program may be waiting on anything then (the scanner, the printer, a
/// pause), and a terminal that is not the controlling one sends no SIGHUP.
/// `gone` must be safe from any thread (SignalHub::requestEnd). The thread
/// sleeps in poll until then; the destructor stops it.
class TerminalHangupWatch {
  public:
    TerminalHangupWatch(std::vector<int> terminalFds, std::function<void()> gone);

  private:
    StoppableThread thread_;
};

}  // namespace kelvane
