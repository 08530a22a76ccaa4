#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "machine/console_text.h"
#include "machine/control_line.h"
#include "machine/qmp_client.h"
#include "machine/unix_stream.h"

namespace kelvane::machine {

/// How long the machine may take from QEMU's start to its management line;
/// about 20 s under software emulation, more on a loaded CI machine.
inline constexpr Timeout kBootTimeout{180000};
/// A restart of the kiosk, a reconfiguration, a label through a driver.
inline constexpr Timeout kStepTimeout{60000};

/// The stable names of the machine's USB devices, as udev links them.
inline const std::string kFtdiLink = "/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_KV0001-if00-port0";
inline const std::string kUsbKeyboardLink =
    "/dev/input/by-id/usb-QEMU_QEMU_USB_Keyboard_KV0002-event-kbd";

/// A packing station booted as a machine of its own under QEMU from the disk
/// made by prepare-disk.sh (named by KELVANE_MACHINE_DISK; its writes go to a
/// snapshot, so every machine starts from the same disk), with the
/// accelerator named by KELVANE_MACHINE_ACCEL (kvm or tcg). Its devices, each
/// on its own driver, are backed here:
///   tty1, the kiosk's VGA text console: read back through the management line;
///   the PS/2 keyboard: QMP send-key;
///   ttyS0: the management line (ControlLine);
///   ttyS1, a 16550A UART: `uart()`;
///   /dev/lp0, the parallel port: a file, read by `takePrinted`;
///   an FTDI USB serial on xHCI: `ftdi()` (plugged in while connected);
///   a USB keyboard on xHCI: QMP input-send-event to the VGA's display.
/// The destructor ends QEMU; its folder (logs, sockets) is kept when the
/// test failed.
class Machine {
  public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    /// Runs `script` with sh as root in the machine.
    CommandResult run(const std::string& script, Timeout timeout = kStepTimeout);

    /// What tty1 shows now.
    ConsoleText console();
    /// Reads tty1 until `done` holds; fails with its text after `timeout`.
    ::testing::AssertionResult waitForConsole(const std::function<bool(const ConsoleText&)>& done,
                                              std::string_view what,
                                              Timeout timeout = kStepTimeout);
    /// Until `text` stands at (row, column) of tty1.
    ::testing::AssertionResult waitForText(int row, int column, const std::string& text,
                                           Timeout timeout = kStepTimeout);

    /// Types `text` on the PS/2 keyboard, one key press after the other.
    void typeOnKeyboard(std::string_view text);
    /// Types `text` on the USB keyboard.
    void typeOnUsbKeyboard(std::string_view text);

    /// The far ends of the serial devices.
    UnixStream& uart() { return *uart_; }
    UnixStream& ftdi();
    /// Pulls the FTDI out of its USB port (QEMU detaches it when its socket
    /// closes), and plugs it in again.
    void unplugFtdi() { ftdi_.reset(); }
    void plugFtdi();

    /// The next `count` bytes the parallel port has printed, or what came of
    /// them within `timeout`.
    std::string takePrinted(std::size_t count, Timeout timeout = kStepTimeout);
    /// Everything printed and not yet taken.
    std::string untakenPrinted();

    /// The accelerator QEMU runs the machine with.
    const std::string& accelerator() const { return accelerator_; }

  private:
    void start();
    std::string qemuLog() const;

    std::string folder_;
    std::string accelerator_;
    pid_t qemu_ = -1;
    std::unique_ptr<QmpClient> qmp_;
    std::unique_ptr<ControlLine> control_;
    std::unique_ptr<UnixStream> uart_;
    std::unique_ptr<UnixStream> ftdi_;
    std::size_t printedTaken_ = 0;
};

}  // namespace kelvane::machine
