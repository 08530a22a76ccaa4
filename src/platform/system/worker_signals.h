#pragma once

#include <csignal>

namespace kelvane {

/// Every signal but those the kernel sends to the thread that caused them
/// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS) and SIGABRT, which
/// abort() raises in the calling thread: the asynchronous signals, which the
/// program serves on its main thread only.
sigset_t asynchronousSignals();

/// While it lives, the calling thread blocks the asynchronous signals; the
/// mask found is put back after. A thread started meanwhile inherits the mask,
/// so no signal is ever handled on it, not even before its first statement,
/// while a fault on it still runs the crash handler, which gives the terminal
/// back. Every worker thread of the program is started under one.
class WorkerSignalMask {
  public:
    WorkerSignalMask();
    ~WorkerSignalMask();
    WorkerSignalMask(const WorkerSignalMask&) = delete;
    WorkerSignalMask& operator=(const WorkerSignalMask&) = delete;

  private:
    sigset_t found_{};
};

}  // namespace kelvane
