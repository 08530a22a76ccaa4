#pragma once

namespace kelvane {

/// Events from outside the program's flow (signals: stop, continue, resize,
/// terminate) that a blocking wait must serve when it is woken for them.
class Attention {
  public:
    virtual ~Attention() = default;
    /// True when something waits to be served.
    virtual bool pending() const = 0;
    /// Serves what is pending: a stop gives the terminal back and stops the
    /// process until it is continued, then redraws; a resize redraws. A
    /// termination signal throws TerminationRequest.
    virtual void serve() = 0;
};

}  // namespace kelvane
