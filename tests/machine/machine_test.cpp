// A packing station booted as a machine of its own: Debian 12's kernel under
// QEMU, the package installed, the kiosk on the VGA text console tty1. Every
// device is an emulated one on its real Linux driver (the PS/2 keyboard, an
// FTDI USB serial, a 16550A UART, the parallel port and a USB keyboard), and
// every label is read byte for byte where the parallel port prints.
// One machine serves the tests in their order, as one station's day would.

#include "machine/machine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/end_checks.h"
#include "e2e/fake_time.h"
#include "e2e/keyboard_mode.h"
#include "e2e/label_bytes.h"
#include "e2e/menu_screen.h"
#include "e2e/prompts.h"
#include "e2e/pty_process.h"

namespace kelvane::machine {
namespace {

using Clock = std::chrono::steady_clock;
using e2e::LabelPlace;

using e2e::kDataPrompt;
using e2e::kDataRow;
using e2e::kEntryColumn;
using e2e::kKeyWait;
using e2e::kMenuPrompt;
using e2e::kPrintCountPrompt;
using e2e::kPromptRow;
using e2e::kScanCountPrompt;

const std::string kScanWait = "Scan Converter  1 ";
const std::string kTitle = "||||| Kelvane |||||";

bool atMenu(const ConsoleText& console) {
    return console.shows(kPromptRow, 25, kMenuPrompt) && console.cursorRow == kPromptRow &&
           console.cursorColumn == kEntryColumn;
}

bool showsLogin(const ConsoleText& console) {
    for (const std::string& line : console.lines) {
        if (line.find("login:") != std::string::npos) return true;
    }
    return false;
}

/// The lines of `kelvane --list-devices` whose value is `value`.
std::vector<std::string> listedAs(const std::string& listing, const std::string& value,
                                  const std::string& role) {
    std::vector<std::string> found;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(value + "\t" + role + "\t")) found.push_back(line);
    }
    return found;
}

/// The clock the kiosk's header shows (MM-DD-YYYY at the left, hh:mm:ss at
/// the right of row 1), as libfaketime takes it: "YYYY-MM-DD hh:mm:ss".
std::string shownClock(const ConsoleText& console) {
    const std::string& row = console.lines.at(0);
    return row.substr(6, 4) + "-" + row.substr(0, 2) + "-" + row.substr(3, 2) + " " +
           row.substr(72, 8);
}

class MachineStation : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const auto booting = Clock::now();
        try {
            machine_ = std::make_unique<Machine>();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the machine did not boot: " << error.what();
            return;
        }
        const bool menu = machine_->waitForConsole(atMenu, "the kiosk's menu", kBootTimeout);
        std::cout << "machine: the kiosk's menu on tty1 "
                  << std::chrono::duration<double>(Clock::now() - booting).count()
                  << " s after QEMU's start (" << machine_->accelerator() << ")\n";
        if (!menu) ADD_FAILURE() << machine_->console().dump();
    }
    static void TearDownTestSuite() { machine_.reset(); }

    void SetUp() override {
        if (!machine_) GTEST_FAIL() << "no machine (see the suite's set-up)";
        // Each test starts at the menu, also after one that failed inside a
        // mode or at an error's key wait: Esc until the kiosk is back.
        if (!atMenu(machine().console())) {
            ASSERT_TRUE(pressKeyUntilMenu());
            machine().takePrinted(machine().untakenPrinted().size(), Timeout{0});
        }
    }

    /// Esc until the kiosk shows its menu: at an error's key wait the key
    /// ends the program, and its next start shows the menu.
    ::testing::AssertionResult pressKeyUntilMenu() {
        const auto deadline = Clock::now() + kStepTimeout;
        while (Clock::now() < deadline && !atMenu(machine().console())) {
            machine().typeOnKeyboard("\x1b");
        }
        kioskStarted();
        return machine().waitForConsole(atMenu, "the menu", Timeout{0});
    }

    Machine& machine() { return *machine_; }

    /// A property of the kiosk's unit, as systemctl shows it.
    std::string unitProperty(const std::string& property) {
        CommandResult shown =
            machine().run("systemctl show --value --property=" + property + " kelvane@tty1");
        while (!shown.output.empty() && shown.output.back() == '\n') shown.output.pop_back();
        return shown.output;
    }

    /// New answers and dpkg-reconfigure with no one to ask.
    CommandResult reconfigure(const std::string& answers) {
        return machine().run("printf '%s\\n' '" + answers +
                             "' | debconf-set-selections && "
                             "dpkg-reconfigure -f noninteractive kelvane");
    }

    /// The bytes of labels `data`, the first where the kiosk's printer stands.
    std::string labelsAt(const std::vector<std::string>& data) {
        std::string bytes;
        for (const std::string& label : data) {
            bytes += e2e::labelBytes(label, place_);
            place_ = LabelPlace::Later;
        }
        return bytes;
    }
    /// A new start of the kiosk prints from the line's start again.
    static void kioskStarted() { place_ = LabelPlace::FirstOfRun; }

    /// Menu option 1 with `count` labels, up to the wait for the first scan.
    ::testing::AssertionResult enterScannerMode(const std::string& count) {
        machine().typeOnKeyboard("1\r");
        if (auto shown = machine().waitForText(12, 25, kScanCountPrompt); !shown) return shown;
        machine().typeOnKeyboard(count + "\r");
        return machine().waitForText(14, 30, kScanWait);
    }

    /// Keyboard mode from the PS/2 keyboard, one label of `data`, printed
    /// byte for byte; then the menu again.
    ::testing::AssertionResult keyboardLabel(const std::string& data) {
        machine().typeOnKeyboard("2\r");
        if (auto shown = machine().waitForText(12, 26, kPrintCountPrompt); !shown) return shown;
        machine().typeOnKeyboard("1\r");
        if (auto shown = machine().waitForText(kDataRow, 26, kDataPrompt); !shown) return shown;
        machine().typeOnKeyboard(data + "\r");
        return printedThenMenu({data});
    }

    /// The kiosk started again after `kiosk` (its former MainPID), at its menu.
    ::testing::AssertionResult restartedAtMenu(const std::string& kiosk) {
        auto shown = machine().waitForConsole(
            [&](const ConsoleText& console) {
                return atMenu(console) && unitProperty("MainPID") != kiosk;
            },
            "the kiosk started again");
        if (shown) kioskStarted();
        return shown;
    }

    /// The labels the parallel port printed since the last look, against
    /// those of `data`; then the menu again.
    ::testing::AssertionResult printedThenMenu(const std::vector<std::string>& data) {
        const std::string expected = labelsAt(data);
        const std::string got = machine().takePrinted(expected.size());
        if (got != expected) {
            return ::testing::AssertionFailure()
                   << "the parallel port printed " << ::testing::PrintToString(got)
                   << "\ninstead of " << ::testing::PrintToString(expected) << "\n"
                   << machine().console().dump();
        }
        return machine().waitForConsole(atMenu, "the menu after the labels");
    }

    static std::unique_ptr<Machine> machine_;
    static LabelPlace place_;
};

std::unique_ptr<Machine> MachineStation::machine_;
LabelPlace MachineStation::place_ = LabelPlace::FirstOfRun;

// The kiosk's menu on the VGA text console is the program's own screen, cell
// for cell, and the cursor where it stands: the same program under a terminal
// here, with the clock the console shows.
TEST_F(MachineStation, MenuOnTheConsoleIsTheProgramsScreen) {
    const ConsoleText console = machine().console();
    ASSERT_TRUE(atMenu(console)) << console.dump();
    EXPECT_EQ(console.rows, 25);
    EXPECT_EQ(console.columns, 80);

    e2e::ProcessOptions options;
    options.arguments = {e2e::programPath(), "--printer", "/dev/null", "--scanner", "/dev/null"};
    options.environment = e2e::fakeTime(shownClock(console));
    options.environment.emplace_back("TERM", "linux");
    e2e::PtyProcess program(options);
    ASSERT_TRUE(program.waitForText(kPromptRow, 25, kMenuPrompt));
    ASSERT_TRUE(program.waitForCursor(kPromptRow, kEntryColumn));
    const ConsoleText own = textOf(program.screen());
    EXPECT_EQ(console.lines, own.lines) << console.dump() << own.dump();
    EXPECT_EQ(console.cursorRow, own.cursorRow);
    EXPECT_EQ(console.cursorColumn, own.cursorColumn);
}

// Each device on its driver is there for the kiosk's user, by the name an
// administrator would give: the FTDI by its stable link, the UART, and the
// parallel printer, whose lp driver the package has loaded.
TEST_F(MachineStation, ListsTheDevicesForTheKiosksUser) {
    const CommandResult listed = machine().run(
        "udevadm settle --timeout=30 && runuser -u kelvane -- kelvane --list-devices");
    ASSERT_EQ(listed.status, 0) << listed.output;
    const auto ftdi = listedAs(listed.output, kFtdiLink, "scanner");
    ASSERT_EQ(ftdi.size(), 1u) << listed.output;
    EXPECT_NE(ftdi.front().find("driver ftdi_sio"), std::string::npos) << ftdi.front();
    EXPECT_NE(ftdi.front().find("this user may open it"), std::string::npos) << ftdi.front();
    const auto uart = listedAs(listed.output, "/dev/ttyS1", "scanner");
    ASSERT_EQ(uart.size(), 1u) << listed.output;
    EXPECT_NE(uart.front().find("this user may open it"), std::string::npos) << uart.front();
    const auto printer = listedAs(listed.output, "/dev/lp0", "printer");
    ASSERT_EQ(printer.size(), 1u) << listed.output;
    EXPECT_NE(printer.front().find("this user may open it"), std::string::npos) << printer.front();
    // The link leads to the FTDI's own driver's device.
    EXPECT_EQ(machine().run("readlink -f " + kFtdiLink).output, "/dev/ttyUSB0\n");
}

// What the kernel made of each emulated device: the driver each one is on.
TEST_F(MachineStation, EachDeviceIsOnItsOwnDriver) {
    const CommandResult drivers = machine().run(
        "udevadm info --query=property --name=" + kFtdiLink +
        " | grep '^ID_USB_DRIVER='\n"
        "udevadm info --query=property --name=" +
        kUsbKeyboardLink +
        " | grep '^ID_USB_DRIVER='\n"
        "dmesg | grep -o 'ttyS1 at I/O 0x2f8 (irq = 3, base_baud = 115200) is a 16550A'\n"
        "lsmod | awk '$1 == \"lp\" || $1 == \"parport_pc\" { print $1 }' | sort\n"
        "cat /sys/class/tty/tty0/active");
    EXPECT_EQ(drivers.output,
              "ID_USB_DRIVER=ftdi_sio\n"
              "ID_USB_DRIVER=usbhid\n"
              "ttyS1 at I/O 0x2f8 (irq = 3, base_baud = 115200) is a 16550A\n"
              "lp\nparport_pc\n"
              "tty1\n");
}

TEST_F(MachineStation, KeyboardModeLabelFromThePs2Keyboard) {
    EXPECT_TRUE(keyboardLabel("4006381333931"));
}

// The scanner of the preseeded answer: the FTDI by its stable link.
TEST_F(MachineStation, ScannerModeThroughTheFtdi) {
    ASSERT_TRUE(enterScannerMode("2"));
    machine().ftdi().write("FTDI-0001\rFTDI-0002\r");
    EXPECT_TRUE(printedThenMenu({"FTDI-0001", "FTDI-0002"}));
}

// The FTDI pulled out while the mode waits for a scan: ftdi_sio's device
// goes away under the program, which reports a device I/O error and names
// the device in the journal; plugged in again, the link is back.
TEST_F(MachineStation, FtdiPulledOutDuringTheModeIsADeviceIoError) {
    ASSERT_TRUE(enterScannerMode("1"));
    machine().unplugFtdi();
    ASSERT_TRUE(machine().waitForText(18, 1, kKeyWait));
    EXPECT_TRUE(e2e::isLocatedReport(machine().console().lines.at(15), "Device I/O error"))
        << machine().console().dump();
    EXPECT_EQ(machine().untakenPrinted(), "");
    const CommandResult journal =
        machine().run("journalctl --no-pager -o json -u kelvane@tty1 KELVANE_ERROR=57");
    ASSERT_EQ(journal.status, 0) << journal.output;
    const auto entry = nlohmann::json::parse(journal.output.substr(0, journal.output.find('\n')));
    EXPECT_EQ(entry.value("KELVANE_DEVICE", ""), kFtdiLink) << journal.output;
    EXPECT_FALSE(entry.value("KELVANE_REASON", "").empty()) << journal.output;
    EXPECT_TRUE(pressKeyUntilMenu());

    machine().plugFtdi();
    // The USB port's change is seen, and the device enumerated, a moment later.
    const CommandResult back =
        machine().run("for wait in $(seq 300); do [ -e " + kFtdiLink +
                      " ] && break; sleep 0.1; done; readlink -f " + kFtdiLink);
    EXPECT_EQ(back.output, "/dev/ttyUSB0\n");
}

// Option 3 ends the program; systemd gives tty1 the kiosk again, and at no
// time a login prompt.
TEST_F(MachineStation, OptionThreeGivesTheConsoleTheKioskAgain) {
    const std::string restarts = unitProperty("NRestarts");
    machine().typeOnKeyboard("3\r");
    bool login = false;
    bool left = false;
    const auto deadline = Clock::now() + kStepTimeout;
    ConsoleText console;
    while (Clock::now() < deadline) {
        console = machine().console();
        login = login || showsLogin(console);
        left = left || !atMenu(console);
        if (left && atMenu(console)) break;
    }
    kioskStarted();
    EXPECT_FALSE(login) << console.dump();
    ASSERT_TRUE(atMenu(console)) << console.dump();
    EXPECT_TRUE(console.shows(2, 29, kTitle)) << console.dump();
    EXPECT_EQ(unitProperty("NRestarts"), std::to_string(std::stoi(restarts) + 1));
    EXPECT_EQ(machine().run("systemctl is-active getty@tty1.service").output, "inactive\n");
}

// dpkg-reconfigure to the UART: the kiosk starts again at once and scans
// through the 16550A.
TEST_F(MachineStation, ReconfigureToAnotherScannerTakesEffect) {
    const std::string kiosk = unitProperty("MainPID");
    const CommandResult moved = reconfigure("kelvane kelvane/scanner string /dev/ttyS1");
    ASSERT_EQ(moved.status, 0) << moved.output;
    EXPECT_NE(
        machine().run("cat /etc/default/kelvane").output.find("\nKELVANE_SCANNER=/dev/ttyS1\n"),
        std::string::npos);
    ASSERT_TRUE(restartedAtMenu(kiosk));
    ASSERT_TRUE(enterScannerMode("1"));
    machine().uart().write("UART-0001\r");
    EXPECT_TRUE(printedThenMenu({"UART-0001"}));
}

// A USB barcode scanner that types, as the scanner of scanner mode: the
// labels of its two scans byte for byte, none of its keys reaching tty1 or
// anyone else reading the device while the kiosk holds it, and the PS/2
// keyboard still the operator's.
TEST_F(MachineStation, ScannerModeThroughAUsbKeyboard) {
    if (machine().run("ldd /usr/bin/kelvane | grep -q libevdev").status != 0) {
        GTEST_SKIP() << "the package's program reads no event devices (no libevdev)";
    }
    const std::string kiosk = unitProperty("MainPID");
    const CommandResult moved = reconfigure("kelvane kelvane/scanner string " + kUsbKeyboardLink);
    ASSERT_EQ(moved.status, 0) << moved.output;
    ASSERT_TRUE(restartedAtMenu(kiosk));
    // Another reader of the device, from before the mode opens it: a grab
    // leaves it nothing.
    const CommandResult watching = machine().run("cat " + kUsbKeyboardLink +
                                                 " >/run/seen-by-others 2>&1 </dev/null & echo $!");
    ASSERT_EQ(watching.status, 0) << watching.output;
    const std::string watcher = watching.output.substr(0, watching.output.find('\n'));
    ASSERT_TRUE(enterScannerMode("2"));
    machine().typeOnUsbKeyboard("HID-0001\rHID-0002\r");
    EXPECT_TRUE(printedThenMenu({"HID-0001", "HID-0002"}));
    // Still reading, and no key pressed for it: the events as struct
    // input_event (type at bytes 16-17, value at 20-23) of EV_KEY with a
    // value other than 0. The release of the last key may come after the
    // mode let go of the device, and a release types nothing.
    const CommandResult seen = machine().run(
        "kill -0 " + watcher +
        " && od -An -v -w24 -t d2 /run/seen-by-others | awk '$9 == 1 && ($11 != 0 || $12 != 0)'");
    EXPECT_EQ(seen.status, 0) << seen.output;
    EXPECT_EQ(seen.output, "");
    // Nothing typed at the menu: no entry, no message.
    const ConsoleText menu = machine().console();
    EXPECT_EQ(menu.lines.at(17).substr(53).find_first_not_of(' '), std::string::npos)
        << menu.dump();
    for (int row = 19; row <= 25; ++row) {
        EXPECT_EQ(menu.lines.at(static_cast<std::size_t>(row - 1)).find_first_not_of(' '),
                  std::string::npos)
            << menu.dump();
    }

    EXPECT_TRUE(keyboardLabel("PS2-0001"));
    machine().run("kill " + watcher);
}

}  // namespace
}  // namespace kelvane::machine
