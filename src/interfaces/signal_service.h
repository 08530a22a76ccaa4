#pragma once

namespace kelvane {

/// Events from outside the program's flow (signals: stop, continue, resize,
/// terminate) that a blocking wait must serve when it is woken for them.
class SignalService {
  public:
    virtual ~SignalService() = default;
    /// True when something waits to be served.
    virtual bool pending() const = 0;
    /// Serves what is pending: a stop gives the terminal back and stops the
    /// process until it is continued, then redraws; a resize redraws. A
    /// termination signal throws TerminationRequest.
    virtual void serve() = 0;
    /// True once a signal has asked the program to end, also after it was
    /// served: what would only delay the end (a printer's held output) is
    /// not waited for.
    virtual bool endRequested() const { return false; }
};

}  // namespace kelvane
