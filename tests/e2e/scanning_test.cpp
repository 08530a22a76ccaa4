// Scanner mode end to end: the real program under a terminal, a pty pair (or a
// loopback network serial server) as the scanner's line and a pty pair as the
// printer. The scanner speaks only once the count prompt is on the screen, as
// an operator's scanner would.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "e2e/case_name.h"
#include "e2e/device_pty.h"
#include "e2e/end_checks.h"
#include "e2e/kelvane_run.h"
#include "e2e/prompts.h"
#include "e2e/pty_process.h"
#include "e2e/scanner_feed.h"

namespace kelvane::e2e {
namespace {

using namespace std::string_literals;

const std::string kEsc = "\x1b";
const std::string kLineEnd = "\r\n";

/// One label whose data fits on the printer line behind ESC "{": the fixed
/// commands around the data.
std::string label(const std::string& data) {
    return kEsc + "Q066" + kEsc + "M02" + kEsc + "?3" + kEsc + "S2" + kEsc + "B" + kEsc + "A13" +
           kEsc + "{" + data + "}" + kLineEnd + kEsc + "E" + kEsc + "P01";
}

/// The head of a label, up to and including ESC "{".
std::string labelHead() {
    const std::string full = label("");
    return full.substr(0, full.find('{') + 1);
}

const std::string kLabelTail = kEsc + "E" + kEsc + "P01";

/// The program with a scanner line and a printer of its own, driven from the
/// menu into scanner mode.
class ScannerRun {
  public:
    explicit ScannerRun(const std::string& scannerSetting, bool controllingTerminal = true) {
        ProcessOptions options = scannerRunOptions(scannerSetting, printer_.path());
        options.controllingTerminal = controllingTerminal;
        program_ = std::make_unique<PtyProcess>(options);
    }

    PtyProcess& program() { return *program_; }
    const Screen& screen() const { return program_->screen(); }

    /// Option 1 at the menu, then the count prompt with the cursor where the
    /// count is typed.
    ::testing::AssertionResult enterScannerMode() {
        if (auto menu = program_->waitForText(18, 25, kMenuPrompt); !menu) return menu;
        program_->send("1\r");
        if (auto prompt = program_->waitForText(12, 25, kScanCountPrompt); !prompt) return prompt;
        return program_->waitForCursor(12, 53);
    }

    /// Types the count at its prompt.
    void typeCount(const std::string& count) { program_->send(count + "\r"); }

    /// Scanner mode with `count` labels, up to the wait for the first field.
    ::testing::AssertionResult awaitFirstField(const std::string& count) {
        if (auto entered = enterScannerMode(); !entered) return entered;
        typeCount(count);
        return program_->waitForText(14, 30, "Scan Converter  1 ");
    }

    /// Waits for the menu after the mode, leaves with option 4 and gives
    /// everything the printer received.
    std::string leaveAndCollectPrinter() {
        EXPECT_TRUE(program_->waitForText(9, 30, "    Main Menu"));
        EXPECT_TRUE(program_->waitForCursor(18, 54));
        program_->send("4\r");
        EXPECT_EQ(program_->waitForExit(), ExitStatus::exited(0));
        return printed();
    }

    /// What the printer received; all of it is there once the program ended.
    std::string printed() { return printer_.readFor(Timeout{50}); }

  private:
    DevicePty printer_;
    std::unique_ptr<PtyProcess> program_;
};

/// Labels from what the scanner sends, every printer byte of the run.
struct ScanCase {
    std::string name;
    std::string scanned;  ///< sent after the count prompt is shown
    std::string count;
    std::string printer;  ///< every byte the printer receives in the run
};

class LabelsFromScans : public ::testing::TestWithParam<ScanCase> {};

TEST_P(LabelsFromScans, PrintOneLabelPerField) {
    const ScanCase& c = GetParam();
    ScannerPty scanner;
    ScannerRun run(scanner.path());
    ASSERT_TRUE(run.enterScannerMode());
    scanner.scan(c.scanned);
    run.typeCount(c.count);
    EXPECT_EQ(run.leaveAndCollectPrinter(), c.printer);
}

const std::string k60 = std::string(30, 'a') + std::string(30, 'b');
const std::string k300 = std::string(100, 'x') + std::string(100, 'y') + std::string(100, 'z');

INSTANTIATE_TEST_SUITE_P(
    Scans, LabelsFromScans,
    ::testing::Values(
        ScanCase{"CommaSplitsAScanIntoTwoLabels", "AB,CD\r", "2", label("AB") + label("CD")},
        ScanCase{"ScansEndedByCrLf", "A1\r\nB2\r\nC3\r\n", "3",
                 label("A1") + label("B2") + label("C3")},
        ScanCase{"FractionalCountMakesTwo", "X\rY\rZ\r", "2.5", label("X") + label("Y")},
        ScanCase{"EmptyField", "\r", "1", label("")},
        // A quoted field keeps its comma; what follows the closing quote
        // starts the next field.
        ScanCase{"QuotedFieldThenTheRest", "\"A,B\"CD\r", "2", label("A,B") + label("CD")},
        ScanCase{"BlanksAroundTheDataAndNul", "  A B\0C  \r"s, "1", label("A BC")},
        // A tty marks line errors with FF 00: a data FF reaches the program
        // doubled and must come out single, also right before a NUL.
        ScanCase{"HighBytesStay", "\x1a\x80\xfe\xff\xff\r", "1", label("\x1a\x80\xfe\xff\xff")},
        ScanCase{"DataFfBeforeNul", "\xff\0A\r"s, "1",
                 label("\xff"
                       "A")},
        // The first label starts at printer column 0, later ones at 4: sixty
        // bytes still fit on the first label's line, on the second they
        // reach column 80 and the "}" goes to the next line.
        ScanCase{"SixtyBytesFirstAndLater", k60 + "\r" + k60 + "\r", "2",
                 label(k60) + labelHead() + k60 + kLineEnd + "}" + kLineEnd + kLabelTail},
        // Not cut at 255: the field does not fit behind ESC "{", starts on a
        // line of its own and is broken after every 80th byte.
        ScanCase{"ThreeHundredByteField", k300 + "\r", "1",
                 labelHead() + kLineEnd + k300.substr(0, 80) + kLineEnd + k300.substr(80, 80) +
                     kLineEnd + k300.substr(160, 80) + kLineEnd + k300.substr(240) + "}" +
                     kLineEnd + kLabelTail}),
    caseName<ScanCase>);

TEST(ScannerScreen, DrawsTheModeAndCountsUpWithoutClearing) {
    ScannerPty scanner;
    ScannerRun run(scanner.path());
    ASSERT_TRUE(run.enterScannerMode());
    const Screen& screen = run.screen();
    if (fakeTimeLibrary()) {
        EXPECT_TRUE(screen.shows(1, 1, std::string(kFakedDateText))) << screen.dump();
        EXPECT_TRUE(screen.shows(1, 73, std::string(kFakedTimeText))) << screen.dump();
    }
    struct Line {
        int row;
        int column;
        const char* text;
    };
    for (const Line& line : {Line{2, 29, "||||| Kelvane |||||"}, Line{3, 29, "    Version 1.1    "},
                             Line{9, 32, "Scanner Input"}, Line{10, 32, "-------------"}}) {
        EXPECT_TRUE(screen.shows(line.row, line.column, line.text)) << screen.dump();
        EXPECT_TRUE(screen.blank(line.row, 1, line.column - 1)) << screen.dump();
    }
    for (int row : {4, 5, 6, 7, 8, 11, 13, 14, 15, 16, 17}) {
        EXPECT_TRUE(screen.blank(row, 1, 80)) << "row " << row << "\n" << screen.dump();
    }

    // The count is typed from column 53; nothing is printed before a field comes.
    run.program().send("10");
    ASSERT_TRUE(run.program().waitForText(12, 25, kScanCountPrompt + "10"));
    run.program().send("\r");
    ASSERT_TRUE(run.program().waitForText(14, 30, "Scan Converter  1 "));
    EXPECT_TRUE(screen.blank(16, 1, 80)) << screen.dump();

    // The counter grows from three cells to four and is never cleared.
    scanner.scan("L1\r");
    ASSERT_TRUE(run.program().waitForText(16, 21, "Barcode L1 Has Been Printed"));
    ASSERT_TRUE(run.program().waitForText(14, 30, "Scan Converter  2 "));
    scanner.scan("L2\rL3\rL4\rL5\rL6\rL7\rL8\rL9\r");
    ASSERT_TRUE(run.program().waitForText(14, 30, "Scan Converter  10 "));
    ASSERT_TRUE(run.program().waitForText(16, 21, "Barcode L9 Has Been Printed"));
    EXPECT_TRUE(screen.blank(14, 49, 80)) << screen.dump();
    EXPECT_TRUE(run.program().running());

    scanner.scan("L10\r");
    std::string expected;
    for (int n = 1; n <= 10; ++n) expected += label("L" + std::to_string(n));
    EXPECT_EQ(run.leaveAndCollectPrinter(), expected);
}

/// The report at row 16 after the fields of one run, in order.
struct ReportCase {
    std::string name;
    std::vector<std::string> fields;
    std::string row16;  ///< from column 21 to the end of the row, trailing blanks cut
    std::string row17;  ///< the whole row, trailing blanks cut
};

std::string trimmedRight(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

class ReportLine : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportLine, FollowsTheFitRuleAndIsWrittenOverTheOldOne) {
    const ReportCase& c = GetParam();
    ScannerPty scanner;
    ScannerRun run(scanner.path());
    ASSERT_TRUE(run.enterScannerMode());
    // One field more than the reports: the mode then waits with the last
    // report standing; the extra field repeats the last one.
    std::vector<std::string> fields = c.fields;
    fields.push_back(c.fields.back());
    std::string scans;
    std::string expectedPrinter;
    for (const std::string& field : fields) expectedPrinter += label(field);
    for (std::size_t i = 0; i + 1 < fields.size(); ++i) scans += fields[i] + "\r";
    scanner.scan(scans);
    run.typeCount(std::to_string(fields.size()));
    ASSERT_TRUE(run.program().waitForText(
        14, 30, "Scan Converter  " + std::to_string(fields.size()) + " "));
    const Screen& screen = run.screen();
    EXPECT_EQ(trimmedRight(screen.text(16, 21, 60)), c.row16) << screen.dump();
    EXPECT_EQ(trimmedRight(screen.rowText(17)), c.row17) << screen.dump();
    EXPECT_TRUE(screen.blank(16, 1, 20)) << screen.dump();
    // The scanner's bytes are data: nothing they hold reaches the terminal as a command.
    EXPECT_TRUE(screen.shows(9, 32, "Scanner Input")) << screen.dump();

    scanner.scan(fields.back() + "\r");
    // All of these fit behind ESC "{", on the first label and on later ones.
    EXPECT_EQ(run.leaveAndCollectPrinter(), expectedPrinter);
}

const std::string k52(52, 'n');
const std::string k53(53, 'm');

INSTANTIATE_TEST_SUITE_P(
    Fields, ReportLine,
    ::testing::Values(
        ReportCase{"ShortAfterLongLeavesTheTail",
                   {"ABCDEFGHIJ", "XY"},
                   "Barcode XY Has Been Printed Printed",
                   ""},
        ReportCase{"ControlBytesShowAsCharacters",
                   {"A\x1b[2JB\x1b[31mC\x08\x7f"},
                   "Barcode A←[2JB←[31mC◘⌂ Has Been Printed",
                   ""},
        ReportCase{
            "HighBytesShowAsPcGlyphs", {"\x80\xe9\xb0\xdb"}, "Barcode ÇΘ░█ Has Been Printed", ""},
        // A trailing tab stays in the field and moves on to the next tab stop.
        ReportCase{"TrailingTabStays", {"A\t"}, "Barcode A    Has Been Printed", ""},
        ReportCase{"FiftyTwoFitBehindBarcode", {k52}, "Barcode " + k52, " Has Been Printed"},
        ReportCase{"FiftyThreeStartAtRow17", {k53}, "Barcode", k53 + " Has Been Printed"}),
    caseName<ReportCase>);

/// The scanner settings are given back when the mode ends and on every way out.
void expectScannerLineHandedBack(const ScannerPty& scanner, const termios& before) {
    const auto after = scanner.settings();
    ASSERT_TRUE(after);
    EXPECT_TRUE(sameTerminalSettings(before, *after));
}

TEST(ScannerVisits, CountOfZeroOrLessReturnsToTheMenuAtOnce) {
    for (const char* count : {"0", "-3"}) {
        SCOPED_TRACE(count);
        ScannerPty scanner;
        const termios before = *scanner.settings();
        ScannerRun run(scanner.path());
        ASSERT_TRUE(run.enterScannerMode());
        run.typeCount(count);
        ASSERT_TRUE(run.program().waitForText(9, 30, "    Main Menu"));
        EXPECT_EQ(run.screen().raw().find("Scan Converter"), std::string::npos);
        // The port is closed again, not only at the program's end.
        expectScannerLineHandedBack(scanner, before);
        EXPECT_EQ(run.leaveAndCollectPrinter(), "");
    }
}

TEST(ScannerVisits, WhatFollowsTheLastFieldIsLostAndTheNextVisitStartsEmpty) {
    ScannerPty scanner;
    const termios before = *scanner.settings();
    ScannerRun run(scanner.path());
    ASSERT_TRUE(run.awaitFirstField("1"));
    scanner.scan("AB\rLEFT");
    ASSERT_TRUE(run.program().waitForText(9, 30, "    Main Menu"));
    // Bytes that come while no visit has the port open are not kept either.
    scanner.scan("OVER");

    ASSERT_TRUE(run.awaitFirstField("1"));
    scanner.scan("CD\r");
    EXPECT_EQ(run.leaveAndCollectPrinter(), label("AB") + label("CD"));
    expectScannerLineHandedBack(scanner, before);
}

TEST(NetworkSerialServer, PrintsTheScannedField) {
    SerialServer server;
    ScannerRun run(server.setting());
    ASSERT_TRUE(run.enterScannerMode());
    ASSERT_TRUE(server.accept()) << "the program did not connect";
    server.scan("AB\r");
    run.typeCount("1");
    EXPECT_EQ(run.leaveAndCollectPrinter(), label("AB"));
}

/// What the screen shows after a fatal error in scanner mode, and the status
/// once a key has been pressed in the key wait.
void expectReportAndEnd(ScannerRun& run, int reportRow, const std::string& message, int status) {
    ASSERT_TRUE(run.program().waitForText(reportRow + 2, 1, kKeyWait));
    const Screen& screen = run.screen();
    EXPECT_TRUE(isLocatedReport(screen.rowText(reportRow), message)) << screen.dump();
    EXPECT_TRUE(screen.blank(reportRow + 1, 1, 80)) << screen.dump();
    EXPECT_EQ(pressKeyUntilExit(run.program(), " "), ExitStatus::exited(status));
    expectTerminalGivenBack(run.program());
}

/// The line fails while the mode waits for the first field.
enum class LineFault { Overflow, Unplugged, ConnectionDropped };

struct LineFaultCase {
    std::string name;
    LineFault fault;
    std::string message;
    int status;
};

class LineFailure : public ::testing::TestWithParam<LineFaultCase> {};

TEST_P(LineFailure, EndsTheProgramAtTheReadWithItsError) {
    const LineFaultCase& c = GetParam();
    const bool network = c.fault == LineFault::ConnectionDropped;
    ScannerPty scanner;
    const termios before = *scanner.settings();
    SerialServer server;
    ScannerRun run(network ? server.setting() : scanner.path());
    ASSERT_TRUE(run.enterScannerMode());
    if (network) {
        ASSERT_TRUE(server.accept()) << "the program did not connect";
    }
    if (c.fault == LineFault::Overflow) {
        // One byte more than the queue holds, all taken off the line while
        // the count prompt waits; no field ends in them.
        const std::uint64_t readBefore = bytesReadInBackground(run.program().pid());
        scanner.scan(std::string(513, 'q'));
        ASSERT_TRUE(waitUntilReadInBackground(run.program().pid(), readBefore, 513));
    }
    run.typeCount("1");
    ASSERT_TRUE(run.program().waitForText(14, 30, "Scan Converter  1 "));
    if (c.fault == LineFault::Unplugged) scanner.unplug();
    if (c.fault == LineFault::ConnectionDropped) server.hangUp();
    // The report starts with a line end below the counter's row; the port is
    // closed before the key wait begins.
    if (c.fault == LineFault::Overflow) {
        ASSERT_TRUE(run.program().waitForText(18, 1, kKeyWait));
        expectScannerLineHandedBack(scanner, before);
    }
    expectReportAndEnd(run, 16, c.message, c.status);
    EXPECT_EQ(run.printed(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LineFailure,
    ::testing::Values(
        LineFaultCase{"QueueOverflow", LineFault::Overflow, "Communication-buffer overflow", 69},
        LineFaultCase{"PtyMasterClosed", LineFault::Unplugged, "Device I/O error", 57},
        LineFaultCase{"ConnectionDropped", LineFault::ConnectionDropped, "Device I/O error", 57}),
    caseName<LineFaultCase>);

/// A scanner setting that cannot be opened: the report on the screen that the
/// mode cleared, before anything of the mode is drawn.
struct MissingScannerCase {
    std::string name;
    enum class Kind { MissingPath, RegularFile, RefusedPort, HeldByAnotherProgram } kind;
};

class MissingScanner : public ::testing::TestWithParam<MissingScannerCase> {};

TEST_P(MissingScanner, IsDeviceUnavailableOnTheEmptyScreen) {
    const MissingScannerCase& c = GetParam();
    TemporaryFile file("AB\r");
    SerialServer server;
    ScannerPty scanner;
    std::string setting;
    switch (c.kind) {
        case MissingScannerCase::Kind::MissingPath:
            setting = "/nonexistent/kelvane-scanner";
            break;
        case MissingScannerCase::Kind::RegularFile:
            setting = file.path();
            break;
        case MissingScannerCase::Kind::RefusedPort:
            setting = server.setting();
            server.stopListening();
            break;
        case MissingScannerCase::Kind::HeldByAnotherProgram:
            setting = scanner.path();
            ASSERT_TRUE(scanner.holdLock());
            break;
    }
    ScannerRun run(setting);
    ASSERT_TRUE(run.program().waitForText(18, 25, kMenuPrompt));
    run.program().send("1\r");
    ASSERT_TRUE(run.program().waitForText(4, 1, kKeyWait));
    const Screen& screen = run.screen();
    EXPECT_TRUE(isLocatedReport(screen.rowText(2), "Device unavailable")) << screen.dump();
    for (int row = 1; row <= 25; ++row) {
        if (row != 2 && row != 4) {
            EXPECT_TRUE(screen.blank(row, 1, 80)) << "row " << row << "\n" << screen.dump();
        }
    }
    EXPECT_EQ(pressKeyUntilExit(run.program(), " "), ExitStatus::exited(68));
    expectTerminalGivenBack(run.program());
    EXPECT_EQ(run.printed(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, MissingScanner,
    ::testing::Values(MissingScannerCase{"MissingPath", MissingScannerCase::Kind::MissingPath},
                      MissingScannerCase{"RegularFile", MissingScannerCase::Kind::RegularFile},
                      MissingScannerCase{"RefusedPort", MissingScannerCase::Kind::RefusedPort},
                      MissingScannerCase{"HeldByAnotherProgram",
                                         MissingScannerCase::Kind::HeldByAnotherProgram}),
    caseName<MissingScannerCase>);

TEST(ScannerKeys, BreakTypedWhileAFieldIsAwaitedEndsTheProgramAtTheMenuPrompt) {
    // Nothing reads the keyboard during the wait: the key waits for the next
    // entry, the menu's option prompt.
    ScannerPty scanner;
    const termios before = *scanner.settings();
    ScannerRun run(scanner.path());
    ASSERT_TRUE(run.awaitFirstField("1"));
    run.program().send("\x03");
    scanner.scan("AB\r");
    ASSERT_TRUE(run.program().waitForText(18, 25, kMenuPrompt + "*Break*"));
    ASSERT_TRUE(run.program().waitForText(19, 1, kKeyWait));
    EXPECT_TRUE(run.screen().shows(9, 30, "    Main Menu")) << run.screen().dump();
    expectScannerLineHandedBack(scanner, before);
    EXPECT_EQ(pressKeyUntilExit(run.program(), " "), ExitStatus::exited(130));
    expectTerminalGivenBack(run.program());
    EXPECT_EQ(run.printed(), label("AB"));
}

/// The program is told to end while it waits for the second field.
struct EndRequestCase {
    std::string name;
    int signal;  ///< 0: the terminal itself goes away
    int status;
    /// The terminal is only the program's standard input and output: its
    /// closing sends no signal, and nothing reads the keyboard in the wait.
    bool notControlling = false;
};

class EndRequestWhileScanning : public ::testing::TestWithParam<EndRequestCase> {};

TEST_P(EndRequestWhileScanning, EndsWithItsStatusAndGivesEverythingBack) {
    const EndRequestCase& c = GetParam();
    ScannerPty scanner;
    const termios before = *scanner.settings();
    ScannerRun run(scanner.path(), !c.notControlling);
    ASSERT_TRUE(run.awaitFirstField("2"));
    scanner.scan("AB\r");
    ASSERT_TRUE(run.program().waitForText(14, 30, "Scan Converter  2 "));
    if (c.signal != 0) {
        run.program().signal(c.signal);
    } else {
        run.program().hangUp();
    }
    // At once, with no further field scanned.
    const auto ended = run.program().exitWithin(std::chrono::seconds(1));
    ASSERT_TRUE(ended) << "still running a second after the request";
    EXPECT_EQ(*ended, ExitStatus::exited(c.status));
    expectScannerLineHandedBack(scanner, before);
    EXPECT_EQ(run.printed(), label("AB"));
    if (c.signal == 0) return;  // no terminal left to look at
    // No report: the screen still shows the mode waiting for the second field.
    EXPECT_TRUE(run.screen().shows(16, 21, "Barcode AB Has Been Printed")) << run.screen().dump();
    EXPECT_TRUE(run.screen().blank(17, 1, 80)) << run.screen().dump();
    expectTerminalGivenBack(run.program());
}

INSTANTIATE_TEST_SUITE_P(Requests, EndRequestWhileScanning,
                         ::testing::Values(EndRequestCase{"Sigterm", SIGTERM, 143},
                                           EndRequestCase{"Sighup", SIGHUP, 129},
                                           EndRequestCase{"TerminalClosed", 0, 129},
                                           EndRequestCase{"StandardTerminalClosed", 0, 129, true}),
                         caseName<EndRequestCase>);

}  // namespace
}  // namespace kelvane::e2e
