#pragma once

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvane::e2e {

/// A TCP port on 127.0.0.1 that passes each connection, bytes as they are
/// (TLS and all), to a server on 127.0.0.1 that the test may change: a
/// printer's address that another machine takes over.
class SwitchingRelay {
  public:
    explicit SwitchingRelay(std::uint16_t target);
    ~SwitchingRelay();
    SwitchingRelay(const SwitchingRelay&) = delete;
    SwitchingRelay& operator=(const SwitchingRelay&) = delete;

    std::uint16_t port() const { return port_; }
    /// Later connections go to `target`; the open ones are closed.
    void switchTo(std::uint16_t target);

  private:
    void serve();
    void relay(int client, std::uint16_t target, int stopFd);
    /// Ends every relayed connection and waits for them.
    void endRelays();

    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::uint16_t target_ = 0;
    int relayStop_[2] = {-1, -1};  ///< readable: the open connections end
    std::vector<std::thread> relays_;
    std::thread thread_;
};

}  // namespace kelvane::e2e
