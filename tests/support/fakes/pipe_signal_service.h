#pragma once

#include <atomic>
#include <functional>

#include "interfaces/signal_service.h"

namespace kelvane {

/// An SignalService with a real wake pipe, as the signal hub has: raise() makes
/// something pending and the pipe readable; serve() drains it, counts, and
/// runs `onServe` (which may throw, as a termination does). raise() may come
/// from another thread, as a signal comes while a wait blocks.
class PipeSignalService : public SignalService {
  public:
    PipeSignalService();
    ~PipeSignalService() override;
    PipeSignalService(const PipeSignalService&) = delete;
    PipeSignalService& operator=(const PipeSignalService&) = delete;

    bool pending() const override { return pending_; }
    void serve() override;

    void raise();
    /// Makes the pipe readable with nothing pending (a wake-up already served).
    void wakeOnly();
    int wakeFd() const { return readFd_; }
    int served() const { return served_; }

    std::function<void()> onServe;

  private:
    void drain();

    int readFd_ = -1;
    int writeFd_ = -1;
    std::atomic<bool> pending_ = false;
    int served_ = 0;
};

}  // namespace kelvane
