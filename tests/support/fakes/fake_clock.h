#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "interfaces/clock.h"

namespace kelvane {

/// A Clock for tests: now() returns the time set with set() (1 January 1980,
/// 00:00:00.00 until then); pause() never sleeps, it only records the length
/// asked for and then calls onPause if a test set one (for example to throw a
/// termination request in the middle of a pause).
class FakeClock : public Clock {
  public:
    FakeClock() = default;
    explicit FakeClock(const LocalTime& time) : time_(time) {}

    LocalTime now() override { return time_; }
    void pause(std::chrono::milliseconds length) override;

    void set(const LocalTime& time) { time_ = time; }
    /// The lengths of all pauses so far, in order.
    const std::vector<std::chrono::milliseconds>& pauses() const { return pauses_; }

    std::function<void(std::chrono::milliseconds)> onPause;

  private:
    LocalTime time_{};
    std::vector<std::chrono::milliseconds> pauses_;
};

}  // namespace kelvane
