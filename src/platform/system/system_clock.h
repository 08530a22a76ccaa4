#pragma once

#include <chrono>

#include "interfaces/clock.h"
#include "platform/system/signal_hub.h"

namespace kelvane {

/// The system's real-time clock in the local time zone (TZ honoured); pauses
/// that sleep in poll on the signal hub's wake pipe, serving signals.
class SystemClock : public Clock {
  public:
    explicit SystemClock(SignalHub& signals);

    LocalTime now() override;
    void pause(std::chrono::milliseconds length) override;

  private:
    SignalHub& signals_;
};

}  // namespace kelvane
