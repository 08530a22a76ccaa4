#include "platform/system/worker_signals.h"

#include <pthread.h>

#include <initializer_list>

namespace kelvane {

sigset_t asynchronousSignals() {
    sigset_t set;
    sigfillset(&set);
    // A fault blocked in the thread that causes it kills the process outright,
    // by the default action: the crash handler would never run.
    for (const int synchronous : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
        sigdelset(&set, synchronous);
    }
    return set;
}

WorkerSignalMask::WorkerSignalMask() {
    const sigset_t set = asynchronousSignals();
    pthread_sigmask(SIG_BLOCK, &set, &found_);
}

WorkerSignalMask::~WorkerSignalMask() { pthread_sigmask(SIG_SETMASK, &found_, nullptr); }

}  // namespace kelvane
