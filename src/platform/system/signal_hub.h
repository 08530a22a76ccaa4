#pragma once

#include <atomic>
#include <csignal>

#include "interfaces/attention.h"

namespace kelvane {

class TerminalSession;
class TerminalDisplay;

/// The program's signals. The handlers only note the signal and write one byte
/// to each wake pipe; the waits (poll on a wake pipe, or a condition variable
/// woken by the serial receiver's pipe) then call serve() on the main thread.
///
/// SIGTERM, SIGHUP and SIGINT end the program (TerminationRequest), SIGTSTP
/// gives the terminal back and stops, SIGCONT takes it again and redraws,
/// SIGWINCH redraws, SIGPIPE is ignored. Handlers are installed without
/// SA_RESTART on the main thread only (other threads block these signals), so a
/// write blocked on a stuck printer returns EINTR. The destructor puts the
/// dispositions that were found back.
class SignalHub : public Attention {
  public:
    SignalHub();
    ~SignalHub() override;
    SignalHub(const SignalHub&) = delete;
    SignalHub& operator=(const SignalHub&) = delete;

    /// The terminal to give back on a stop and to redraw after a continue or a
    /// resize; either may be null (no terminal).
    void attachTerminal(TerminalSession* session, TerminalDisplay* display);

    /// The main thread's wake pipe: readable while a signal is pending.
    int wakeFd() const;
    /// A further wake pipe, for a thread that waits in poll (the serial
    /// receiver). Each signal writes a byte to it; the owner drains it.
    int subscribe();
    void unsubscribe(int fd);
    /// Drains a subscribed wake pipe.
    static void drain(int fd);

    bool pending() const override;
    void serve() override;

    /// True from the moment a signal that ends the program (SIGTERM, SIGHUP,
    /// SIGINT) arrived, also after it was served: the end is on its way, and
    /// the screen's output must not hold it up.
    bool endRequested() const override;

    /// Blocks the handled signals in the calling thread (for worker threads).
    static void blockInThisThread();

  private:
    void stopAndContinue();
    void takeTerminalBack();

    TerminalSession* session_ = nullptr;
    TerminalDisplay* display_ = nullptr;
    int wakeRead_ = -1;
};

}  // namespace kelvane
