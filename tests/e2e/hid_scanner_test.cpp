// Scanner mode with a HID barcode scanner: the real program under a terminal,
// a virtual USB keyboard made through /dev/uinput as the scanner (a real
// kernel input device the program opens and grabs) and a pty pair as the
// printer. Where /dev/uinput cannot be opened these tests skip and say why.

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/device_pty.h"
#include "e2e/end_checks.h"
#include "e2e/journal_socket.h"
#include "e2e/kelvane_run.h"
#include "e2e/label_bytes.h"
#include "e2e/mount_namespace.h"
#include "e2e/prompts.h"
#include "e2e/pty_process.h"
#include "e2e/scanner_feed.h"
#include "input/virtual_keyboard.h"

namespace kelvane::e2e {
namespace {

// The id of a fatal error 57's entry.
constexpr std::string_view kDeviceIoError = "831a2702a67c4674ac18f6f05f82d45b";

/// The program with the virtual keyboard as its scanner, read with a US
/// layout whatever this machine's /etc/default/keyboard says.
class HidScannerRun {
  public:
    // The device node is the scanner and printer_'s pty is the printer. A journal is optional;
    // when one is given, wrap() has to change the options before PtyProcess is built from them,
    // since the program starts with what they hold at that point.
    HidScannerRun(const std::string& devnode, JournalSocket* journal = nullptr) {
        ProcessOptions options = scannerRunOptions(devnode, printer_.path());
        options.environment.emplace_back("KELVANE_SCANNER_LAYOUT", "us");
        if (journal != nullptr) journal->wrap(options);
        program_ = std::make_unique<PtyProcess>(options);
    }

    PtyProcess& program() { return *program_; }
    const Screen& screen() const { return program_->screen(); }

    /// Option 1 and the count, up to the wait for the first field.
    ::testing::AssertionResult awaitFirstField(const std::string& count) {
        // Each wait that fails is returned as it stands, so the caller's ASSERT_TRUE shows which
        // step of the dialogue was not reached. Input is sent only after the prompt it answers is
        // on the screen.
        if (auto menu = program_->waitForText(18, 25, kMenuPrompt); !menu) return menu;
        program_->send("1\r");
        if (auto prompt = program_->waitForText(12, 25, kScanCountPrompt); !prompt) return prompt;
        // The prompt's text alone is not enough: the count is typed only once the cursor stands in
        // its field.
        if (auto cursor = program_->waitForCursor(12, 53); !cursor) return cursor;
        program_->send(count + "\r");
        // The blank after the 1 is part of the match, so a field numbered 10 or 12 would not pass
        // for the first.
        return program_->waitForText(14, 30, "Scan Converter  1 ");
    }

    // The tests call this after the program has exited, so the whole run's output has been written
    // and the read need not wait for more labels.
    std::string printed() { return printer_.readFor(Timeout{50}); }

  private:
    // Declared before program_, so the pty exists when the constructor asks for its path, and it
    // is destroyed only after the program object is gone.
    DevicePty printer_;
    std::unique_ptr<PtyProcess> program_;
};

using HidScanner = VirtualKeyboardTest;

// The second reader is opened before the program starts, so it would receive whatever the grab
// failed to hold back. Typing starts only after awaitFirstField, because keys sent before the grab
// would rightly reach both readers.
TEST_F(HidScanner, TwoScansMakeTwoLabelsAndNoOtherReaderSeesTheirKeys) {
    // Another program reading the same keyboard, as the console does.
    EventReader other(keyboard_->devnode());
    ASSERT_TRUE(other.isOpen());
    HidScannerRun run(keyboard_->devnode());
    ASSERT_TRUE(run.awaitFirstField("2"));
    keyboard_->type("AB-12\r");
    ASSERT_TRUE(run.program().waitForText(16, 21, "Barcode AB-12 Has Been Printed"));
    ASSERT_TRUE(run.program().waitForText(14, 30, "Scan Converter  2 "));
    keyboard_->type("x/Y 9\r");
    // The count was 2, so the second label ends the mode and the menu returns without a key from
    // the terminal.
    ASSERT_TRUE(run.program().waitForText(9, 30, "    Main Menu"));
    EXPECT_EQ(other.keyEventsWithin(100), 0) << "a key of the scans reached another reader";

    // Back at the menu the scanner is given back: its keys reach others again.
    keyboard_->type("Z");
    EXPECT_GT(other.keyEventsWithin(2000), 0) << "the keyboard stayed grabbed after the mode";
    // The Z went to the input device, not to the program's terminal, so the menu still has an
    // empty choice to answer with 4.
    ASSERT_TRUE(run.program().waitForCursor(18, 54));
    run.program().send("4\r");
    EXPECT_EQ(run.program().waitForExit(), ExitStatus::exited(0));
    EXPECT_EQ(run.printed(), runBytes({"AB-12", "x/Y 9"}));
}

// The comma ends A1, CR ends B2, the LF after it is dropped, and CR ends C3, which makes the three
// fields asked for. Were the LF taken as an empty field, it would use up the third place and C3
// would not be printed.
TEST_F(HidScanner, ACommaSplitsAScanAndCtrlJIsTheLineFeedThatFollows) {
    HidScannerRun run(keyboard_->devnode());
    ASSERT_TRUE(run.awaitFirstField("3"));
    // CR LF ends one field; the LF is dropped at the start of the next.
    keyboard_->type("A1,B2\r\nC3\r\n");
    ASSERT_TRUE(run.program().waitForText(9, 30, "    Main Menu"));
    run.program().send("4\r");
    EXPECT_EQ(run.program().waitForExit(), ExitStatus::exited(0));
    EXPECT_EQ(run.printed(), runBytes({"A1", "B2", "C3"}));
}

// The screen, the exit status and the terminal are checked on every machine; the journal's entry
// is checked only where JournalSocket is available, and otherwise the test says why it was not
// read.
TEST_F(HidScanner, UnpluggedWhileAFieldIsAwaitedIsDeviceIoErrorWithTheDevicesWords) {
    const bool journalHere = JournalSocket::available();
    JournalSocket journal;
    HidScannerRun run(keyboard_->devnode(), journalHere ? &journal : nullptr);
    ASSERT_TRUE(run.awaitFirstField("1"));
    // Copied before the unplugging, so the name expected in the journal does not depend on what
    // the keyboard object reports afterwards.
    const std::string devnode = keyboard_->devnode();
    keyboard_->unplug();
    ASSERT_TRUE(run.program().waitForText(18, 1, kKeyWait));
    // The report stands two rows above the key wait: row 16 for a wait on row 18 here, row 2 for a
    // wait on row 4 when the menu option itself fails.
    EXPECT_TRUE(isLocatedReport(run.screen().rowText(16), "Device I/O error"))
        << run.screen().dump();
    if (journalHere) {
        const JournalFields error = journal.waitForId(kDeviceIoError);
        const auto reason = error.find("KELVANE_REASON");
        // Stops the test before reason is dereferenced if the entry has no such field.
        ASSERT_NE(reason, error.end());
        EXPECT_NE(reason->second.find(devnode + ": No such device"), std::string::npos)
            << reason->second;
    } else {
        std::cout << "the journal's entry is not read: " << whyNoPrivateMountNamespace() << '\n';
    }
    EXPECT_EQ(pressKeyUntilExit(run.program(), " "), ExitStatus::exited(57));
    expectTerminalGivenBack(run.program());
    // No field was completed before the device went, so not even part of a label may have reached
    // the printer.
    EXPECT_EQ(run.printed(), "");
}

// One of two labels is done when the signal comes, so the program is waiting for a scan and still
// holds the grab. Waiting for field 2 first also makes sure that AB's label belongs in the
// expected output.
TEST_F(HidScanner, EndedBySigtermWhileScanningItGivesTheScannerBack) {
    EventReader other(keyboard_->devnode());
    ASSERT_TRUE(other.isOpen());
    HidScannerRun run(keyboard_->devnode());
    ASSERT_TRUE(run.awaitFirstField("2"));
    keyboard_->type("AB\r");
    ASSERT_TRUE(run.program().waitForText(14, 30, "Scan Converter  2 "));
    run.program().signal(SIGTERM);
    // 143 is 128 plus 15, the number of SIGTERM.
    EXPECT_EQ(run.program().waitForExit(), ExitStatus::exited(143));
    EXPECT_EQ(other.keyEventsWithin(100), 0) << "a key of the scan reached another reader";
    keyboard_->type("C");
    EXPECT_GT(other.keyEventsWithin(2000), 0) << "the keyboard stayed grabbed after the end";
    EXPECT_EQ(run.printed(), runBytes({"AB"}));
}

// Only one open handle can hold the grab on an input device. The menu still appears with the
// scanner taken, so the refusal is expected at option 1 and not at the start.
TEST_F(HidScanner, AKeyboardGrabbedByAnotherProgramIsDeviceUnavailableAtOptionOne) {
    EventReader other(keyboard_->devnode());
    ASSERT_TRUE(other.grab());
    HidScannerRun run(keyboard_->devnode());
    ASSERT_TRUE(run.program().waitForText(18, 25, kMenuPrompt));
    run.program().send("1\r");
    ASSERT_TRUE(run.program().waitForText(4, 1, kKeyWait));
    EXPECT_TRUE(isLocatedReport(run.screen().rowText(2), "Device unavailable"))
        << run.screen().dump();
    EXPECT_EQ(pressKeyUntilExit(run.program(), " "), ExitStatus::exited(68));
}

/// `kelvane --check` with the scanner given: its status and its scanner line.
struct CheckOutcome {
    ExitStatus status;
    std::string scannerLine;
};

CheckOutcome check(const std::string& scanner) {
    ProcessOptions options;
    // With /dev/null as the printer in every call, the differences in status between the cases
    // come from the scanner.
    options.arguments = {programPath(), "--check", "--printer", "/dev/null", "--scanner", scanner};
    options.environment.emplace_back("KELVANE_SCANNER_LAYOUT", "us");
    options.outputToPipe = true;
    PtyProcess program(options);
    const ExitStatus status = program.waitForExit();
    const std::string& out = program.standardOutput();
    const auto start = out.find("scanner ");
    // If no scanner line was printed, the first line of the output is returned instead, so a
    // failed comparison shows what the program said.
    const std::string line = start == std::string::npos ? out : out.substr(start);
    return {status, line.substr(0, line.find('\n'))};
}

// The free keyboard is checked first, since the grab taken afterwards lasts to the end of the
// test. The mouse is a device of its own, so that grab has no part in its refusal.
TEST_F(HidScanner, TheCheckOpensItAndRefusesAMouseAndAGrabbedKeyboard) {
    const std::string devnode = keyboard_->devnode();
    const CheckOutcome usable = check(devnode);
    EXPECT_EQ(usable.status, ExitStatus::exited(0));
    EXPECT_EQ(usable.scannerLine, "scanner " + devnode + ": ok");

    EventReader other(devnode);
    ASSERT_TRUE(other.grab());
    const CheckOutcome grabbed = check(devnode);
    EXPECT_EQ(grabbed.status, ExitStatus::exited(68));
    EXPECT_EQ(grabbed.scannerLine, "scanner " + devnode +
                                       ": Device unavailable (in use by another program, which "
                                       "has grabbed its keys)");

    std::string whyNot;
    const auto mouse = VirtualKeyboard::make(whyNot, VirtualKeyboard::Kind::Mouse, "Test Mouse");
    ASSERT_NE(mouse, nullptr) << whyNot;
    const CheckOutcome notKeyboard = check(mouse->devnode());
    EXPECT_EQ(notKeyboard.status, ExitStatus::exited(68));
    EXPECT_EQ(notKeyboard.scannerLine, "scanner " + mouse->devnode() +
                                           ": Device unavailable (not a keyboard: the device has "
                                           "no keys)");
}

// The expected order is the device that calls itself a scanner, then the lines outside /dev/input,
// then the plain keyboard. With one serial port, for example, their indexes would be 0, 1 and 2.
TEST_F(HidScanner, TheDeviceListNamesItAsAScannerBeforeTheOtherScanners) {
    std::string whyNot;
    const auto plainKeyboard =
        VirtualKeyboard::make(whyNot, VirtualKeyboard::Kind::Keyboard, "Kelvane Test Keyboard");
    ASSERT_NE(plainKeyboard, nullptr) << whyNot;
    ProcessOptions options;
    options.arguments = {programPath(), "--list-devices"};
    options.outputToPipe = true;
    options.errorToPipe = true;
    PtyProcess program(options);
    EXPECT_EQ(program.waitForExit(), ExitStatus::exited(0));
    std::vector<std::string> scanners;
    std::istringstream lines(program.standardOutput());
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\tscanner\t") != std::string::npos) scanners.push_back(line);
    }
    // Gives the index of the first line holding the name, or scanners.size() when there is none.
    // The ASSERT_LT checks must therefore come before the result is used as an index.
    const auto lineOf = [&scanners](const std::string& name) {
        for (std::size_t i = 0; i < scanners.size(); ++i) {
            if (scanners[i].find(name) != std::string::npos) return i;
        }
        return scanners.size();
    };
    const std::size_t scanner = lineOf("Kelvane Test Barcode Scanner");
    const std::size_t keyboard = lineOf("Kelvane Test Keyboard");
    ASSERT_LT(scanner, scanners.size()) << program.standardOutput();
    ASSERT_LT(keyboard, scanners.size()) << program.standardOutput();
    EXPECT_EQ(scanner, 0U) << program.standardOutput();
    EXPECT_NE(scanners[scanner].find(keyboard_->devnode()), std::string::npos) << scanners[scanner];
    EXPECT_TRUE(scanners[scanner].ends_with(", this user may open it")) << scanners[scanner];
    // The serial lines come before a keyboard that does not say it is a scanner.
    for (std::size_t i = 0; i < scanners.size(); ++i) {
        // On a machine that lists no such line the loop checks nothing and passes.
        if (scanners[i].find("/dev/input/") == std::string::npos) {
            EXPECT_LT(i, keyboard) << scanners[i];
        }
    }
}

}  // namespace
}  // namespace kelvane::e2e
