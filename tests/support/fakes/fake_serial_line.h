#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "interfaces/serial_line.h"

namespace kelvane {

/// A SerialLine in memory: the test plays the receiver and feeds the sink that
/// the open was given.
class FakeSerialLine : public SerialLine {
  public:
    SerialResult open(const LineSetup& setup, ReceiveSink& sink) override;
    void close() override;

    /// The next open fails as a missing device would.
    void failOpens(std::string reason) { failure_ = std::move(reason); }

    bool isOpen() const { return sink_ != nullptr; }
    int opens() const { return opens_; }
    int closes() const { return closes_; }
    const std::optional<LineSetup>& lastSetup() const { return lastSetup_; }

    /// As the receiver would: each byte arrives without a line error.
    void feed(std::string_view bytes);
    void feedByte(std::uint8_t byte, LineErrors errors = {});
    void feedError(LineErrors errors);
    void hangUp();
    void wake();

    /// Run by close() while the line is still open (to see the state at that moment).
    std::function<void()> onClose;

  private:
    ReceiveSink& sink();

    ReceiveSink* sink_ = nullptr;
    std::optional<std::string> failure_;
    std::optional<LineSetup> lastSetup_;
    int opens_ = 0;
    int closes_ = 0;
};

}  // namespace kelvane
