/*
 * Checks the text an operator gets when a device cannot be opened, first from openFailureReason()
 * with chosen error numbers, then through a real failed open() of the printer and the scanner.
 */
#include "platform/system/open_failure_reason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "devices/receive_queue.h"
#include "fakes/pipe_signal_service.h"
#include "platform/printer/printer_char_device.h"
#include "platform/serial/serial_tty.h"
#include "platform/system/signal_hub.h"

namespace kelvane {
namespace {

TEST(OpenFailureReason, NamesThePathAndTheSystemsWords) {
    struct Case {
        std::string path;
        int error;
        std::string reason;
    };
    // /dev/null belongs to the group root on every Debian system.
    const Case cases[] = {
        {"/dev/ttyUSB7", ENOENT, "/dev/ttyUSB7: No such file or directory"},
        {"/dev/null", EACCES,
         "/dev/null: Permission denied (the device belongs to group 'root'; the user must be in "
         "it)"},
        {"/dev/no-such-device", EACCES, "/dev/no-such-device: Permission denied"},
        {"/dev/usb/lp0", EBUSY, "/dev/usb/lp0: in use by another program"},
        {"/dev/lp0", ENXIO, "/dev/lp0: No such device or address"},
    };
    // The error number is passed in, so no path is opened here. EACCES names the group only where
    // the path exists to be looked up: /dev/null gets the hint, /dev/no-such-device the system's
    // words alone.
    for (const Case& c : cases) {
        EXPECT_EQ(openFailureReason(c.path, c.error), c.reason) << c.path;
    }
}

// The printer and the scanner report the same missing device alike.
TEST(OpenFailureReason, PrinterAndScannerSayTheSame) {
    const std::string missing = "/dev/kelvane-missing-device";
    PipeSignalService signalService;
    PrinterCharDevice printer(missing, signalService, signalService.wakeFd());
    const PrinterResult printed = printer.open();
    SignalHub signals;
    SerialTty tty(missing, signals);
    ReceiveQueue queue;
    const SerialResult scanned = tty.open(LineSetup{}, queue);
    // Pins the full text, so that the comparison below cannot pass on two equally wrong reasons.
    EXPECT_EQ(printed.reason, missing + ": No such file or directory");
    EXPECT_EQ(scanned.reason, printed.reason);
    printer.close();
    // Being declared after tty, queue is destroyed before it; this close comes while queue still
    // exists.
    tty.close();
}

}  // namespace
}  // namespace kelvane
