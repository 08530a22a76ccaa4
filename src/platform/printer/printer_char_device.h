#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>

#include "interfaces/printer_device.h"
#include "interfaces/signal_service.h"

namespace kelvane {

/// A printer behind a character device: a parallel port (/dev/lp*), a USB
/// printer (/dev/usb/lp*), a serial printer's tty, a pty, or /dev/null.
/// Opened write-only and for this program alone; a tty is switched to raw
/// output for as long as it is open, so that every byte arrives unchanged.
/// One write() for each byte.
class PrinterCharDevice : public PrinterDevice {
  public:
    /// `wakeFd` is readable while a signal waits to be served by `signalService`.
    PrinterCharDevice(std::string path, SignalService& signalService, int wakeFd);
    ~PrinterCharDevice() override;
    PrinterCharDevice(const PrinterCharDevice&) = delete;
    PrinterCharDevice& operator=(const PrinterCharDevice&) = delete;

    PrinterResult open() override;
    PrinterResult writeByte(std::uint8_t byte) override;
    void close() override;

  private:
    PrinterResult openFailure(int error) const;
    /// The status byte of a parallel or USB printer; nothing for other devices.
    std::optional<int> printerStatus() const;
    /// Before a tty is closed: waits for what the driver still holds to be
    /// sent, as its close would, but drops it once the end is requested.
    void releaseHeldOutput();

    std::string path_;
    SignalService& signalService_;
    int wakeFd_;
    int fd_ = -1;
    bool hasStatus_ = false;
    bool nonBlocking_ = false;  ///< see open(): a byte is written before any wait
    std::optional<termios> savedTty_;
};

}  // namespace kelvane
