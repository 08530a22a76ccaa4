#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "interfaces/serial_line.h"
#include "platform/system/signal_hub.h"
#include "platform/system/stoppable_thread.h"

struct libevdev;

namespace kelvane {

class KeyTranslator;

/// Where a HID scanner's keyboard layout is looked up at each open.
struct LayoutSource {
    std::optional<std::string> setting;  ///< KELVANE_SCANNER_LAYOUT, where it is set
    std::string keyboardFile;            ///< the station's /etc/default/keyboard
};

/// A HID (keyboard) barcode scanner as the scanner's line: its event device
/// (/dev/input/event*, /dev/input/by-id/...-event-kbd) read through libevdev
/// and grabbed while open, so that none of its keys reaches the console, a
/// login or another program; its keys made bytes with the station's keyboard
/// layout (KeyTranslator). Its lock lights show the program's Caps Lock and
/// Num Lock while it is held (scanners that adapt their case to Caps Lock read
/// them), and are put back at the close. The line setup has no meaning for it. The grab
/// ends with close(), and with the process, since the kernel releases it
/// with the last descriptor.
class HidScannerLine : public SerialLine {
  public:
    HidScannerLine(std::string path, SignalHub& signals, LayoutSource layout);
    ~HidScannerLine() override;
    HidScannerLine(const HidScannerLine&) = delete;
    HidScannerLine& operator=(const HidScannerLine&) = delete;

    /// Refuses a device that is no event device, has no keys that type, is
    /// grabbed by another program, or whose layout xkb-data lacks.
    SerialResult open(const LineSetup& setup, ReceiveSink& sink) override;
    void close() override;
    /// The device's words when it went away ("No such device" when unplugged).
    std::string goneReason() const override;

  private:
    SerialResult fail(std::string reason, int systemError = 0);
    /// The receiver thread's loop.
    void receive(int stopFd, int wakeFd, ReceiveSink& sink);
    /// Reads what the device has; false once it has gone.
    bool readEvents(ReceiveSink& sink);
    void gone(int error, ReceiveSink& sink);
    /// Shows `locks` on the keyboard's lights, where the device has them and
    /// the program may write to it.
    void showLocks(const std::array<bool, 3>& locks);
    std::array<bool, 3> translatorLocks() const;

    std::string path_;
    SignalHub& signals_;
    LayoutSource layout_;
    int fd_ = -1;
    libevdev* device_ = nullptr;
    bool grabbed_ = false;
    bool writable_ = false;
    /// The lights as they were found, put back at the close; and as last shown.
    std::optional<std::array<bool, 3>> foundLocks_;
    std::array<bool, 3> shownLocks_{};
    std::unique_ptr<KeyTranslator> translator_;
    int wakeFd_ = -1;
    std::optional<StoppableThread> receiver_;
    mutable std::mutex goneMutex_;
    std::string goneReason_;
};

}  // namespace kelvane
