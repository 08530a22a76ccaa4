#pragma once

#include <chrono>
#include <string>

#include "interfaces/serial_line.h"
#include "platform/serial/line_receiver.h"
#include "platform/system/signal_hub.h"

namespace kelvane {

/// The scanner's line through a network serial server: a raw TCP connection
/// to socket://HOST:PORT that only receives. The server owns the line's
/// settings; no line errors reach this side.
class SerialSocket : public SerialLine {
  public:
    static constexpr std::chrono::seconds kConnectTime{5};

    SerialSocket(std::string setting, SignalHub& signals,
                 std::chrono::milliseconds connectTime = kConnectTime);
    ~SerialSocket() override;
    SerialSocket(const SerialSocket&) = delete;
    SerialSocket& operator=(const SerialSocket&) = delete;

    SerialResult open(const LineSetup& setup, ReceiveSink& sink) override;
    void close() override;

  private:
    SerialResult connectTo(const std::string& host, const std::string& port);
    /// The connection's error (0 when it is made), ETIMEDOUT past `deadline`.

    std::string setting_;
    SignalHub& signals_;
    std::chrono::milliseconds connectTime_;
    int fd_ = -1;
    LineReceiver receiver_;
};

}  // namespace kelvane
