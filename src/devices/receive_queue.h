#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "interfaces/serial_line.h"

namespace kelvane {

/// The journal's reason for line errors, naming those seen: "the line reported
/// a framing error", "... an overrun and a break".
std::string lineErrorReason(const LineErrors& errors);

/// The scanner port's receive queue: a ring of 512 bytes filled by the
/// background receiver, with the line-error, overflow and line-gone
/// indications and a wake flag. The only state shared with the receiver thread.
class ReceiveQueue : public ReceiveSink {
  public:
    static constexpr std::size_t kSize = 512;

    /// What the reader finds, in the order in which it is looked for.
    enum class Found : std::uint8_t {
        LineError,  ///< line errors since they were last taken: which are in `errors`
        Overflow,   ///< a byte arrived while the queue was full and was dropped
        Wake,       ///< a signal wants the reader's attention
        Byte,       ///< the oldest unread byte
        LineGone,   ///< the device went away and every byte has been taken
    };
    struct Taken {
        Found found;
        std::uint8_t byte = 0;
        LineErrors errors{};  ///< for LineError: which were seen
    };

    void received(std::uint8_t byte, LineErrors errors) override;
    void lineError(LineErrors errors) override;
    void lineGone() override;
    void wake() override;

    /// The first thing there, without waiting. A reported indication is cleared;
    /// line gone stays.
    std::optional<Taken> tryTake();
    /// As tryTake(), waiting on the condition variable until something is there.
    Taken take();

    std::size_t unread() const;

  private:
    std::optional<Taken> takeLocked();

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::array<std::uint8_t, kSize> ring_{};
    std::size_t readPosition_ = 0;
    std::size_t count_ = 0;
    LineErrors lineErrors_;
    bool overflow_ = false;
    bool gone_ = false;
    bool wake_ = false;
};

}  // namespace kelvane
