// The ways the program ends, seen from the terminal: the two menu exits, the
// break key, termination signals, a redirected standard input, and a standard
// output that is not a terminal. On every way out the terminal is given back.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/case_name.h"
#include "e2e/end_checks.h"
#include "e2e/kelvane_run.h"
#include "e2e/keys.h"
#include "e2e/prompts.h"
#include "e2e/pty_process.h"

namespace kelvane::e2e {
namespace {

std::vector<std::string> rowsOf(const Screen& screen) {
    std::vector<std::string> rows;
    for (int row = 1; row <= screen.rows(); ++row) rows.push_back(screen.rowText(row));
    return rows;
}

std::unique_ptr<PtyProcess> startAtMenu() {
    auto program = std::make_unique<PtyProcess>(kelvaneOptions());
    EXPECT_TRUE(program->waitForText(18, 25, kMenuPrompt));
    EXPECT_TRUE(program->waitForCursor(18, 54));
    return program;
}

TEST(MenuExit, OptionFourEndsAtOnceAndLeavesTheMenu) {
    auto program = startAtMenu();
    program->send("4\r");
    EXPECT_EQ(program->waitForExit(), ExitStatus::exited(0));
    const Screen& screen = program->screen();
    EXPECT_TRUE(screen.shows(2, 29, "||||| Kelvane |||||")) << screen.dump();
    EXPECT_TRUE(screen.shows(14, 23, "3  Exit Program")) << screen.dump();
    EXPECT_TRUE(screen.shows(18, 25, kMenuPrompt + "4")) << screen.dump();
    EXPECT_TRUE(screen.blank(19, 1, 80)) << screen.dump();
    // Where the entry's line end left it.
    EXPECT_EQ(screen.cursorRow(), 19);
    EXPECT_EQ(screen.cursorColumn(), 1);
    expectTerminalGivenBack(*program);
}

TEST(MenuExit, OptionThreeShowsTheClosingScreenAndEnds) {
    auto program = startAtMenu();
    program->send("3\r");
    EXPECT_EQ(program->waitForExit(), ExitStatus::exited(0));
    const Screen& screen = program->screen();
    struct Line {
        int row;
        const char* text;
    };
    for (const Line& line : {Line{8, "Thank You For Using"}, Line{10, "||||| Kelvane |||||"},
                             Line{12, "    Version 1.1"}}) {
        EXPECT_TRUE(screen.shows(line.row, 29, line.text)) << line.row << "\n" << screen.dump();
        EXPECT_TRUE(screen.blank(line.row, 1, 28));
        EXPECT_TRUE(screen.blank(line.row, 29 + characterCount(line.text), 80));
    }
    struct Credit {
        int row;
        int length;
    };
    for (const Credit& credit : {Credit{14, 15}, Credit{15, 17}, Credit{17, 19}}) {
        EXPECT_TRUE(screen.blank(credit.row, 1, 28)) << credit.row << "\n" << screen.dump();
        EXPECT_FALSE(screen.blank(credit.row, 29, 28 + credit.length)) << credit.row;
        EXPECT_TRUE(screen.blank(credit.row, 29 + credit.length, 80)) << credit.row;
    }
    for (int row : {1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 18, 19, 20, 21, 22, 23, 24, 25}) {
        EXPECT_TRUE(screen.blank(row, 1, 80)) << "row " << row << "\n" << screen.dump();
    }
    expectTerminalGivenBack(*program);
}

/// Ctrl-C at the option prompt, after some editing.
struct BreakCase {
    const char* name;
    std::string typed;  ///< keys before Ctrl-C
    std::string shown;  ///< what the typed keys show from column 54
    int breakColumn;    ///< where "*Break*" starts: the editing position

    friend void PrintTo(const BreakCase& row, std::ostream* out) { *out << row.name; }
};

class BreakKey : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreakKey, WritesBreakAtTheEditingPositionAndWaitsForAKey) {
    const BreakCase& c = GetParam();
    auto program = startAtMenu();
    program->send(c.typed);
    if (!c.shown.empty()) {
        ASSERT_TRUE(program->waitForText(18, 54, c.shown));
    }
    program->send(keys::CtrlC);
    ASSERT_TRUE(program->waitForText(18, c.breakColumn, "*Break*"));
    ASSERT_TRUE(program->waitForText(19, 1, kKeyWait));
    EXPECT_TRUE(program->running());
    // Only the break: no line end before it, nothing after it on its row.
    EXPECT_TRUE(program->screen().shows(18, 25, kMenuPrompt)) << program->screen().dump();
    EXPECT_TRUE(program->screen().blank(18, c.breakColumn + 7, 80)) << program->screen().dump();

    EXPECT_EQ(pressKeyUntilExit(*program, "x"), ExitStatus::exited(130));
    const Screen& screen = program->screen();
    // The key is not echoed; the report ends with a line end.
    EXPECT_TRUE(screen.blank(19, 32, 80)) << screen.dump();
    EXPECT_TRUE(screen.blank(20, 1, 80)) << screen.dump();
    EXPECT_EQ(screen.cursorRow(), 20);
    EXPECT_EQ(screen.cursorColumn(), 1);
    expectTerminalGivenBack(*program);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, BreakKey,
    ::testing::Values(
        BreakCase{"EmptyEntry", "", "", 54}, BreakCase{"AfterTwoDigits", "12", "12", 56},
        BreakCase{"InsideTheEntry", std::string("12") + std::string(keys::Left), "12", 55},
        BreakCase{"AfterHome", std::string("123") + std::string(keys::Home), "123", 54}),
    caseName<BreakCase>);

TEST(BreakKeyWait, KeysTypedBeforeTheWaitDoNotEndIt) {
    auto program = startAtMenu();
    // The x arrives with the break: it is thrown away, not taken as the key.
    program->send(std::string(keys::CtrlC) + "x");
    ASSERT_TRUE(program->waitForText(19, 1, kKeyWait));
    // Longer than the pause before the wait; a program that took the x ends
    // well within it.
    EXPECT_FALSE(program->exitWithin(Timeout{750}));
    EXPECT_EQ(pressKeyUntilExit(*program, "y"), ExitStatus::exited(130));
}

TEST(TypeAhead, KeysTypedDuringTheTitleAreReadByTheMenuPrompts) {
    PtyProcess program(kelvaneOptions({}, 1500));
    ASSERT_TRUE(program.waitForText(8, 28, "||||| Kelvane |||||"));
    // Two entries at once: the first is rejected, the second read at row 21.
    program.send("x\r4\r");
    EXPECT_EQ(program.waitForExit(), ExitStatus::exited(0));
    const Screen& screen = program.screen();
    EXPECT_TRUE(screen.shows(18, 25, kMenuPrompt + "x")) << screen.dump();
    EXPECT_TRUE(screen.shows(20, 1, "Redo from start")) << screen.dump();
    EXPECT_TRUE(screen.shows(21, 1, kMenuPrompt + "4")) << screen.dump();
    EXPECT_EQ(screen.bellCount(), 0);
}

TEST(TypeAhead, BreakTypedDuringTheTitleEndsTheProgramAtTheFirstEntry) {
    PtyProcess program(kelvaneOptions({}, 1500));
    ASSERT_TRUE(program.waitForText(8, 28, "||||| Kelvane |||||"));
    program.send(keys::CtrlC);
    ASSERT_TRUE(program.waitForText(18, 25, kMenuPrompt + "*Break*"));
    ASSERT_TRUE(program.waitForText(19, 1, kKeyWait));
    EXPECT_EQ(pressKeyUntilExit(program, " "), ExitStatus::exited(130));
    expectTerminalGivenBack(program);
}

/// A termination signal at each kind of wait. In the key wait after a break
/// the break has already ended the program: the signal only cuts the wait
/// short and the status stays the break's.
enum class Moment { TitlePause, Prompt, KeyWait };

struct SignalCase {
    const char* name;
    Moment moment;
    int signal;
    int status;

    friend void PrintTo(const SignalCase& row, std::ostream* out) { *out << row.name; }
};

class TerminationSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(TerminationSignal, EndsWithItsStatusWritesNothingAndGivesTheTerminalBack) {
    const SignalCase& c = GetParam();
    std::unique_ptr<PtyProcess> program;
    if (c.moment == Moment::TitlePause) {
        program = std::make_unique<PtyProcess>(kelvaneOptions({}, 600000));
        ASSERT_TRUE(program->waitFor([](const Screen& s) { return !s.blank(16, 28, 47); },
                                     "the whole title screen"));
    } else {
        program = startAtMenu();
        program->send("12");
        ASSERT_TRUE(program->waitForText(18, 54, "12"));
        if (c.moment == Moment::KeyWait) {
            program->send(keys::CtrlC);
            ASSERT_TRUE(program->waitForText(19, 1, kKeyWait));
        }
    }
    const std::vector<std::string> before = rowsOf(program->screen());
    program->signal(c.signal);
    EXPECT_EQ(program->waitForExit(), ExitStatus::exited(c.status));
    // Nothing is written: no report, no key wait, no line end.
    EXPECT_EQ(rowsOf(program->screen()), before) << program->screen().dump();
    expectTerminalGivenBack(*program);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TerminationSignal,
    ::testing::Values(SignalCase{"TermAtThePrompt", Moment::Prompt, SIGTERM, 143},
                      SignalCase{"HangupAtThePrompt", Moment::Prompt, SIGHUP, 129},
                      SignalCase{"TermInTheKeyWait", Moment::KeyWait, SIGTERM, 130},
                      SignalCase{"HangupInTheKeyWait", Moment::KeyWait, SIGHUP, 130},
                      SignalCase{"HangupInTheTitlePause", Moment::TitlePause, SIGHUP, 129}),
    caseName<SignalCase>);

/// A signal whose default action ends the process, other than the ones the
/// program serves: the terminal comes back first, then the program dies of
/// that signal, so that its parent sees which.
struct DeadlySignalCase {
    const char* name;
    int signal;

    friend void PrintTo(const DeadlySignalCase& row, std::ostream* out) { *out << row.name; }
};

/// The signals that dump core would leave a file in the test's folder.
void withoutCoreFiles() {
    const rlimit none{0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &none), 0);
}

class DeadlySignal : public ::testing::TestWithParam<DeadlySignalCase> {};

TEST_P(DeadlySignal, GivesTheTerminalBackAndEndsTheProgramByTheSignal) {
    withoutCoreFiles();
    auto program = startAtMenu();
    program->send("12");
    ASSERT_TRUE(program->waitForText(18, 54, "12"));
    program->signal(GetParam().signal);
    EXPECT_EQ(program->waitForExit(), ExitStatus::signalled(GetParam().signal));
    expectTerminalGivenBack(*program);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, DeadlySignal,
    ::testing::Values(DeadlySignalCase{"Quit", SIGQUIT}, DeadlySignalCase{"Trap", SIGTRAP},
                      DeadlySignalCase{"User1", SIGUSR1}, DeadlySignalCase{"User2", SIGUSR2},
                      DeadlySignalCase{"Alarm", SIGALRM}, DeadlySignalCase{"StackFault", SIGSTKFLT},
                      DeadlySignalCase{"CpuTime", SIGXCPU}, DeadlySignalCase{"FileSize", SIGXFSZ},
                      DeadlySignalCase{"VirtualAlarm", SIGVTALRM},
                      DeadlySignalCase{"Profiling", SIGPROF}, DeadlySignalCase{"Poll", SIGIO},
                      DeadlySignalCase{"Power", SIGPWR}, DeadlySignalCase{"BadSystemCall", SIGSYS},
                      DeadlySignalCase{"FirstRealTime", SIGRTMIN},
                      DeadlySignalCase{"LastRealTime", SIGRTMAX},
                      DeadlySignalCase{"Segfault", SIGSEGV}, DeadlySignalCase{"Abort", SIGABRT}),
    caseName<DeadlySignalCase>);

/// A crash gives the cursor back in the terminal's own way, as the end does.
struct CrashTerminalCase {
    const char* name;
    const char* term;
    std::string closingModes;  ///< the last bytes the program writes

    friend void PrintTo(const CrashTerminalCase& row, std::ostream* out) { *out << row.name; }
};

class CrashOnTerminal : public ::testing::TestWithParam<CrashTerminalCase> {};

TEST_P(CrashOnTerminal, SendsTheClosingModesOfTheNormalEnd) {
    const CrashTerminalCase& c = GetParam();
    withoutCoreFiles();
    ProcessOptions options = kelvaneOptions();
    options.environment.emplace_back("TERM", c.term);
    PtyProcess program(options);
    ASSERT_TRUE(program.waitForText(18, 25, kMenuPrompt));
    ASSERT_TRUE(program.waitForCursor(18, 54));
    const std::size_t before = program.screen().raw().size();
    program.signal(SIGSEGV);
    EXPECT_EQ(program.waitForExit(), ExitStatus::signalled(SIGSEGV));
    EXPECT_EQ(program.screen().raw().substr(before), c.closingModes);
    ASSERT_TRUE(program.terminalSettings());
    EXPECT_TRUE(
        sameTerminalSettings(program.terminalSettingsAtStart(), *program.terminalSettings()));
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, CrashOnTerminal,
    ::testing::Values(CrashTerminalCase{"LinuxConsole", "linux", "\x1b[?0c\x1b[?25h\x1b[0m"},
                      CrashTerminalCase{"Xterm", "xterm-256color", "\x1b[0 q\x1b[?25h\x1b[0m"}),
    caseName<CrashTerminalCase>);

/// A fault on a worker thread (the journal's sender, made to fault by a
/// preloaded library) runs the crash handler as one on the main thread does:
/// the terminal's settings come back, and the process dies of the fault.
TEST(CrashOnWorkerThread, GivesTheTerminalBack) {
    withoutCoreFiles();
    ProcessOptions options = kelvaneOptions();
    // After the faked clock's library, where there is one.
    bool preloaded = false;
    for (auto& [name, value] : options.environment) {
        if (name != "LD_PRELOAD") continue;
        value += std::string(":") + KELVANE_JOURNAL_FAULT;
        preloaded = true;
    }
    if (!preloaded) options.environment.emplace_back("LD_PRELOAD", KELVANE_JOURNAL_FAULT);
    PtyProcess program(options);
    ASSERT_TRUE(program.waitForText(18, 25, kMenuPrompt));
    ASSERT_TRUE(program.waitForCursor(18, 54));
    ASSERT_TRUE(program.terminalSettings());
    ASSERT_EQ(program.terminalSettings()->c_lflag & (ECHO | ICANON), 0U) << "raw at the menu";
    // Keyboard mode's first entry is the journal's second.
    program.send("2\r");
    ASSERT_TRUE(program.waitForText(12, 26, "How Many Barcodes To Print?"));
    program.send("1\r");
    EXPECT_EQ(program.waitForExit(), ExitStatus::signalled(SIGSEGV));
    ASSERT_TRUE(program.terminalSettings());
    EXPECT_TRUE(
        sameTerminalSettings(program.terminalSettingsAtStart(), *program.terminalSettings()));
}

/// A termination signal while the terminal's output is stopped (Scroll Lock,
/// Ctrl-S, tcflow): with the program waiting to write to it, or with nothing
/// written yet but the end still to write. The program starts its terminal's
/// output again and ends as it always does on the signal, within the half
/// second that its output may take once the end is asked (slack for a loaded
/// machine on top).
struct StoppedOutputCase {
    const char* name;
    bool waitingToWrite;  ///< a key typed after the stop: its echo cannot be written
    int signal;
    int status;

    friend void PrintTo(const StoppedOutputCase& row, std::ostream* out) { *out << row.name; }
};

class StoppedOutput : public ::testing::TestWithParam<StoppedOutputCase> {};

TEST_P(StoppedOutput, ATerminationSignalStillEndsTheProgramAndGivesTheTerminalBack) {
    const StoppedOutputCase& c = GetParam();
    auto program = startAtMenu();
    program->send("1");
    ASSERT_TRUE(program->waitForText(18, 54, "1"));
    program->stopOutput();
    if (c.waitingToWrite) {
        program->send("2");
        ASSERT_TRUE(program->waitUntilWaitingToWrite(1));
        // Waiting without blocking takes nothing from the shell's description.
        EXPECT_FALSE(program->terminalNonBlocking());
    }
    program->signal(c.signal);
    const auto ended = program->exitWithin(std::chrono::milliseconds(2500));
    ASSERT_TRUE(ended) << "still running after the signal\n" << program->screen().dump();
    EXPECT_EQ(*ended, ExitStatus::exited(c.status));
    // Everything written reached the terminal once its output ran again.
    EXPECT_TRUE(program->screen().shows(18, 54, c.waitingToWrite ? "12" : "1"))
        << program->screen().dump();
    expectTerminalGivenBack(*program);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StoppedOutput,
    ::testing::Values(StoppedOutputCase{"TermWhileWaitingToWrite", true, SIGTERM, 143},
                      StoppedOutputCase{"HangupWhileWaitingToWrite", true, SIGHUP, 129},
                      StoppedOutputCase{"TermWithNothingWritten", false, SIGTERM, 143},
                      StoppedOutputCase{"HangupWithNothingWritten", false, SIGHUP, 129}),
    caseName<StoppedOutputCase>);

TEST(TerminalGone, ClosingTheTerminalEndsTheProgramAsAHangup) {
    auto program = startAtMenu();
    program->hangUp();
    EXPECT_EQ(program->waitForExit(), ExitStatus::exited(129));
}

/// Standard input from a file, output on the terminal.
struct RedirectedInput {
    const char* name;
    std::string content;
    int status;
    int reportRow;  ///< row of the end-of-input report; 0 for none

    friend void PrintTo(const RedirectedInput& row, std::ostream* out) { *out << row.name; }
};

class InputFromFile : public ::testing::TestWithParam<RedirectedInput> {};

TEST_P(InputFromFile, ReadsKeysFromTheFileAndEndsAtItsEnd) {
    const RedirectedInput& c = GetParam();
    TemporaryFile input(c.content);
    ProcessOptions options = kelvaneOptions();
    options.input = InputSource::File;
    options.inputFile = input.path();
    PtyProcess program(options);
    EXPECT_EQ(program.waitForExit(), ExitStatus::exited(c.status));
    const Screen& screen = program.screen();
    EXPECT_TRUE(screen.shows(18, 25, "Please Select Desired Opti")) << screen.dump();
    if (c.reportRow != 0) {
        EXPECT_TRUE(isLocatedReport(screen.rowText(c.reportRow), "Input past end of file"))
            << screen.dump();
        EXPECT_EQ(screen.cursorRow(), c.reportRow + 1);
        EXPECT_EQ(screen.cursorColumn(), 1);
    }
    // No key wait with a redirected input.
    EXPECT_EQ(screen.raw().find(kKeyWait), std::string::npos) << screen.dump();
    expectTerminalGivenBack(program);
}

INSTANTIATE_TEST_SUITE_P(Contents, InputFromFile,
                         ::testing::Values(RedirectedInput{"OptionFour", "4\r", 0, 0},
                                           RedirectedInput{"LineFeedDoesNothing", "4\n\r", 0, 0},
                                           RedirectedInput{"RedoThenFour", "abc\r4\r", 0, 0},
                                           RedirectedInput{"NoLineEnd", "4", 62, 19},
                                           RedirectedInput{"Empty", "", 62, 19},
                                           RedirectedInput{"OutOfRangeThenEnd", "5\r", 62, 19},
                                           RedirectedInput{"RedoThenEnd", "abc\r", 62, 22}),
                         caseName<RedirectedInput>);

TEST(InputFromPipe, WaitsForMoreBytesAndEndsWhenThePipeCloses) {
    ProcessOptions options = kelvaneOptions();
    options.input = InputSource::Pipe;
    PtyProcess program(options);
    ASSERT_TRUE(program.waitForText(18, 25, kMenuPrompt));
    program.writeInput("abc\r");
    ASSERT_TRUE(program.waitForText(20, 1, "Redo from start"));
    ASSERT_TRUE(program.waitForText(21, 1, kMenuPrompt));
    EXPECT_TRUE(program.running());
    program.closeInput();
    EXPECT_EQ(program.waitForExit(), ExitStatus::exited(62));
    EXPECT_TRUE(isLocatedReport(program.screen().rowText(22), "Input past end of file"))
        << program.screen().dump();
}

/// Standard output to a pipe, the keys from the terminal.
class OutputToPipe : public ::testing::Test {
  protected:
    void SetUp() override {
        ProcessOptions options = kelvaneOptions();
        options.outputToPipe = true;
        program_ = std::make_unique<PtyProcess>(options);
        ASSERT_TRUE(program_->waitForOutputText(kMenuPrompt));
    }

    void expectPlainTranscript() {
        const std::string& transcript = program_->standardOutput();
        EXPECT_EQ(transcript.find('\x1b'), std::string::npos) << transcript;
        for (const char* text :
             {"||||| Kelvane |||||", "1  Print Barcodes Using Scanner", "3  Exit Program"}) {
            EXPECT_NE(transcript.find(text), std::string::npos) << text << "\n" << transcript;
        }
        // The terminal itself is not written to, and its settings come back.
        EXPECT_EQ(program_->screen().raw(), "");
        ASSERT_TRUE(program_->terminalSettings());
        EXPECT_TRUE(sameTerminalSettings(program_->terminalSettingsAtStart(),
                                         *program_->terminalSettings()));
    }

    std::unique_ptr<PtyProcess> program_;
};

TEST_F(OutputToPipe, GivesAPlainTranscript) {
    program_->send("abc\r");
    ASSERT_TRUE(program_->waitForOutputText("Redo from start"));
    program_->send("4\r");
    EXPECT_EQ(program_->waitForExit(), ExitStatus::exited(0));
    expectPlainTranscript();
}

TEST_F(OutputToPipe, TextsOnOneRowStandApartAsOnTheScreen) {
    program_->send("4\r");
    EXPECT_EQ(program_->waitForExit(), ExitStatus::exited(0));
    // The header row: the date, the 62 blanks, the time; nothing after it.
    const std::regex header(R"(\d\d-\d\d-\d{4} {62}\d\d:\d\d:\d\d)");
    std::istringstream lines(program_->standardOutput());
    bool found = false;
    for (std::string line; std::getline(lines, line);) {
        found = found || std::regex_match(line, header);
    }
    EXPECT_TRUE(found) << program_->standardOutput();
    expectPlainTranscript();
}

TEST_F(OutputToPipe, BreakEndsWithoutTheKeyWait) {
    program_->send(keys::CtrlC);
    EXPECT_EQ(program_->waitForExit(), ExitStatus::exited(130));
    EXPECT_NE(program_->standardOutput().find("*Break*"), std::string::npos)
        << program_->standardOutput();
    EXPECT_EQ(program_->standardOutput().find(kKeyWait), std::string::npos)
        << program_->standardOutput();
    expectPlainTranscript();
}

}  // namespace
}  // namespace kelvane::e2e
