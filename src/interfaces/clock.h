#pragma once

#include <chrono>

namespace kelvane {

/// A local calendar time, as the system's clock and time zone give it.
struct LocalTime {
    int year = 1980;
    int month = 1;  ///< 1 to 12
    int day = 1;    ///< 1 to 31
    int hour = 0;   ///< 0 to 23
    int minute = 0;
    int second = 0;      ///< 0 to 60 (a leap second)
    int hundredths = 0;  ///< 0 to 99
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalTime now() = 0;
    /// Sleeps for the given time without spinning. Serves signals while it
    /// sleeps; a termination signal throws TerminationRequest.
    virtual void pause(std::chrono::milliseconds length) = 0;
};

}  // namespace kelvane
