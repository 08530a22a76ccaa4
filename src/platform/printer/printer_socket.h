#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "interfaces/printer_device.h"
#include "interfaces/signal_service.h"

namespace kelvane {

/// A raw network printer, socket://HOST[:PORT] (port 9100 unless given).
/// The connection is made at open, within a bounded time; bytes then go one
/// send at a time. A dropped connection is a failure, never a SIGPIPE.
class PrinterSocket : public PrinterDevice {
  public:
    static constexpr std::uint16_t kDefaultPort = 9100;

    /// `wakeFd` is readable while a signal waits to be served by `signalService`.
    PrinterSocket(std::string setting, SignalService& signalService, int wakeFd,
                  std::chrono::milliseconds connectTime = std::chrono::seconds(5));
    ~PrinterSocket() override;
    PrinterSocket(const PrinterSocket&) = delete;
    PrinterSocket& operator=(const PrinterSocket&) = delete;

    PrinterResult open() override;
    PrinterResult writeByte(std::uint8_t byte) override;
    void close() override;

  private:
    PrinterResult connectTo(const std::string& host, const std::string& port);

    std::string setting_;
    SignalService& signalService_;
    int wakeFd_;
    std::chrono::milliseconds connectTime_;
    int fd_ = -1;
};

}  // namespace kelvane
