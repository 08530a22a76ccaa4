#pragma once

#include <memory>
#include <string>

#include "interfaces/serial_line.h"
#include "platform/system/signal_hub.h"

namespace kelvane {

/// The scanner's line on a device path, which names a serial tty or a HID
/// scanner's event device. Which one is told at each open by the device the
/// path names then: a scanner plugged in after the program started, or
/// another device behind the same link, is served as it is.
class DevicePathLine : public SerialLine {
  public:
    DevicePathLine(std::string path, SignalHub& signals);
    ~DevicePathLine() override;
    DevicePathLine(const DevicePathLine&) = delete;
    DevicePathLine& operator=(const DevicePathLine&) = delete;

    SerialResult open(const LineSetup& setup, ReceiveSink& sink) override;
    void close() override;
    std::string goneReason() const override;

  private:
    std::string path_;
    SignalHub& signals_;
    std::unique_ptr<SerialLine> line_;
};

}  // namespace kelvane
