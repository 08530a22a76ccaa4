/*
 * Checks which class of device makePrinterDevice gives for a setting, by dynamic_cast on the
 * result: a socket, the print system or a character device. The devices are made but not opened,
 * so no printer or host has to exist. Each test declares its PipeSignalService before the devices
 * that are handed it and its wake descriptor, so it outlives them.
 */
#include "platform/printer/printer_factory.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "fakes/pipe_signal_service.h"
#include "platform/printer/printer_char_device.h"
#include "platform/printer/printer_print_system.h"
#include "platform/printer/printer_socket.h"

namespace kelvane {
namespace {

TEST(PrinterFactory, ChoosesTheDeviceBySetting) {
    const struct {
        const char* setting;
        bool network;
    } cases[] = {
        {"socket://printer.example:9100", true},
        {"socket://[::1]", true},
        {"/dev/usb/lp0", false},
        {"socket:/dev/lp0", false},
        {"SOCKET://printer", false},
        {"lp0; rm -rf /", false},
    };
    PipeSignalService signalService;
    for (const auto& c : cases) {
        const auto device = makePrinterDevice(c.setting, signalService, signalService.wakeFd());
        EXPECT_EQ(dynamic_cast<PrinterSocket*>(device.get()) != nullptr, c.network) << c.setting;
        // The second cast is needed because a failed PrinterSocket cast alone would also pass for
        // a print system device.
        EXPECT_EQ(dynamic_cast<PrinterCharDevice*>(device.get()) != nullptr, !c.network)
            << c.setting;
    }
}

TEST(PrinterFactory, PrintSystemSettingsGoToThePrintSystem) {
    PipeSignalService signalService;
    for (const char* setting :
         {"ipp://printhost/printers/label1", "ipps://printhost/ipp/print", "cups:label1"}) {
        const auto device = makePrinterDevice(setting, signalService, signalService.wakeFd());
        EXPECT_NE(dynamic_cast<PrintSystemPrinter*>(device.get()), nullptr) << setting;
    }
    // A scheme counts only at the start of the setting; "cups:" inside a path leaves it a device
    // file.
    const auto path = makePrinterDevice("/dev/cups:label1", signalService, signalService.wakeFd());
    EXPECT_NE(dynamic_cast<PrinterCharDevice*>(path.get()), nullptr);
}

// The settings refuse a refused form before any device is made; a device of
// one is a fault of the program, never a device file of that name.
TEST(PrinterFactory, MakesNoDeviceOfARefusedForm) {
    PipeSignalService signalService;
    EXPECT_THROW(makePrinterDevice("lpd://printhost/label1", signalService, signalService.wakeFd()),
                 std::logic_error);
    const auto path = makePrinterDevice("/dev/lpd://x", signalService, signalService.wakeFd());
    EXPECT_NE(dynamic_cast<PrinterCharDevice*>(path.get()), nullptr);
}

}  // namespace
}  // namespace kelvane
