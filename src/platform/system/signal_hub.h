#pragma once

#include <atomic>
#include <csignal>
#include <functional>

#include "interfaces/signal_service.h"

namespace kelvane {

/// What the program's terminal does for job control; each may be empty (no
/// terminal) and may throw TerminationRequest when it finds the terminal gone.
struct JobControlHooks {
    std::function<void()> beforeStop;     ///< gives the terminal back
    std::function<void()> afterContinue;  ///< takes it again; what it showed is lost
    std::function<void()> resized;        ///< the window changed size
};

/// The program's signals. The handlers only note the signal and write one byte
/// to each wake pipe; the waits (poll on a wake pipe, or a condition variable
/// woken by the serial receiver's pipe) then call serve() on the main thread.
///
/// SIGTERM, SIGHUP and SIGINT end the program (TerminationRequest), SIGTSTP
/// gives the terminal back and stops, SIGCONT takes it again and redraws,
/// SIGWINCH redraws, SIGPIPE is ignored; what the terminal does for these is
/// registered as JobControlHooks. Handlers are installed without SA_RESTART
/// and served on the main thread only (worker threads start under a
/// WorkerSignalMask), so a write blocked on a stuck printer returns EINTR. The
/// destructor puts the dispositions that were found back.
class SignalHub : public SignalService {
  public:
    SignalHub();
    ~SignalHub() override;
    SignalHub(const SignalHub&) = delete;
    SignalHub& operator=(const SignalHub&) = delete;

    /// What a stop, a continue and a resize do to the terminal.
    void setJobControlHooks(JobControlHooks hooks);

    /// Asks for the end as the signal would (the terminal has gone): pending,
    /// endRequested(), every wake pipe woken. Safe from any thread.
    void requestEnd(int signalNumber);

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

  private:
    void stopAndContinue();
    static void run(const std::function<void()>& hook);

    JobControlHooks hooks_;
    int wakeRead_ = -1;
};

}  // namespace kelvane
