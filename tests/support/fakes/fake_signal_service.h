#pragma once

#include <functional>

#include "interfaces/signal_service.h"

namespace kelvane {

/// An SignalService whose pending state the test sets; serve() clears it and runs
/// the test's action (which may throw, as a termination signal does).
class FakeSignalService : public SignalService {
  public:
    bool pending() const override { return pending_; }
    void serve() override {
        pending_ = false;
        ++served_;
        if (onServe_) onServe_();
    }

    void setPending() { pending_ = true; }
    void onServe(std::function<void()> action) { onServe_ = std::move(action); }
    int served() const { return served_; }

  private:
    bool pending_ = false;
    int served_ = 0;
    std::function<void()> onServe_;
};

}  // namespace kelvane
