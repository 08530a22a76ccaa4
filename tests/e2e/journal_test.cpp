// The real binary's journal entries, read from a datagram socket that stands
// in for journald's in a private mount namespace; and the program unchanged
// where no journal listens or the journal takes nothing.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/journal_socket.h"
#include "e2e/kelvane_run.h"
#include "e2e/keys.h"
#include "e2e/label_bytes.h"
#include "e2e/menu_screen.h"
#include "e2e/mount_namespace.h"
#include "e2e/printer_listener.h"
#include "e2e/private_journald.h"
#include "e2e/pty_process.h"

namespace kelvane::e2e {
namespace {

// The ids are the entries' contract with the administrators' queries.
constexpr std::string_view kStarted = "96b8fb1e65fa409aa8fabf9920bd9fc6";
constexpr std::string_view kModeBegan = "fc54f79d9e424701afee1bb870383345";
constexpr std::string_view kModeEnded = "b5219e5bbabe4cc3aa4c1158a1d2bb71";
constexpr std::string_view kLabelSent = "cc2a0004c75346118e23edf20e10a51d";
constexpr std::string_view kBreak = "812ebb2c23924014a2ecf4fdc0cfc221";
constexpr std::string_view kSignalEnd = "5a6f1c68346441ffa23c930eddab2d62";
constexpr std::string_view kNormalEnd = "7b40fa30edfb417ca2e8fbd6fb326358";
constexpr std::string_view kCheckOk = "b65dbc326f444a5eafbb2743341e3530";
constexpr std::string_view kCheckFailed = "d2f4427f70f64107bd5992b5a8a8c519";
constexpr std::string_view kDeviceUnavailable = "aaaa49adc5c6469394d711e6e67b785d";

// The tests need this path to be absent: opening it must fail with ENOENT, because the expected
// reason text ends in "No such file or directory (ENOENT)".
constexpr std::string_view kMissingScanner = "/dev/kelvane-test-no-such-scanner";

using Arguments = std::vector<std::pair<std::string, std::string>>;

// Sets an option of the program's defaults, or adds it.
void setArgument(ProcessOptions& options, const std::string& name, const std::string& value) {
    // The search starts at 1 to pass over the program's path. Testing i + 1 against the size means
    // a found name has a value after it to replace, and an empty list ends the loop at once, which
    // size() - 1 on an unsigned type would not.
    for (std::size_t i = 1; i + 1 < options.arguments.size(); ++i) {
        if (options.arguments[i] == name) {
            options.arguments[i + 1] = value;
            return;
        }
    }
    options.arguments.push_back(name);
    options.arguments.push_back(value);
}

// A field that is absent reads as "(missing)", so a comparison fails with a telling value instead
// of an exception. To check that a field is absent, use contains() on the entry.
std::string field(const JournalFields& entry, const std::string& name) {
    const auto found = entry.find(name);
    return found == entry.end() ? "(missing)" : found->second;
}

/// Line `line` (counted from 1) of a file of the source tree; empty when there is none.
std::string sourceLine(const std::string& file, const std::string& line) {
    std::ifstream source(std::string(KELVANE_SOURCE_DIR) + "/" + file);
    // Text that is no number, such as "(missing)" from field(), converts to 0; the loop then does
    // not run and the result is empty.
    const long wanted = std::strtol(line.c_str(), nullptr, 10);
    std::string text;
    // A line number past the end of the file, or a file that did not open, makes getline fail and
    // also leads to the empty result.
    for (long number = 1; number <= wanted && std::getline(source, text); ++number) {
        if (number == wanted) return text;
    }
    return {};
}

// Runs the program on a terminal with its journal socket replaced by the test's. A skip in SetUp
// keeps the test body from running. The tests declare the socket before the program, so that it is
// destroyed after it.
class Journal : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!JournalSocket::available()) {
            GTEST_SKIP() << "no journal socket for the program: " << whyNoPrivateMountNamespace();
        }
    }

    // Gives back a program that already shows the menu prompt, so the caller can send keys at
    // once. Arguments replace defaults of the same name, and environment additions go after those
    // already there.
    std::unique_ptr<PtyProcess> start(JournalSocket& journal, const Arguments& arguments = {},
                                      EnvironmentAdditions environment = {}) {
        ProcessOptions options = kelvaneOptions();
        for (const auto& [name, value] : arguments) setArgument(options, name, value);
        options.environment.insert(options.environment.end(), environment.begin(),
                                   environment.end());
        // The wrapping comes last so that it is applied to the finished arguments and environment.
        journal.wrap(options);
        auto program = std::make_unique<PtyProcess>(options);
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot stand
        // in a function that gives one back.
        EXPECT_TRUE(program->waitForText(kPromptRow, 25, kMenuPrompt));
        return program;
    }

    // Keyboard mode: two labels, the second with a character of the PC set
    // beyond ASCII (é, code 130), then option 4.
    static constexpr std::string_view kTwoLabels = "2\r2\rAB\r\xc3\xa9-1\r4\r";
};

TEST_F(Journal, TheStartTheModeAndEachLabelWithItsData) {
    JournalSocket journal;
    auto program = start(journal);
    program->send(kTwoLabels);
    ASSERT_EQ(program->waitForExit(), ExitStatus::exited(0));
    // The last entry is waited for first. Entries come in the order in which they were written, so
    // once this one is here the lists read below are complete.
    const JournalFields ended = journal.waitForId(kNormalEnd);

    const JournalFields started = journal.waitForId(kStarted);
    EXPECT_EQ(field(started, "SYSLOG_IDENTIFIER"), "kelvane");
    EXPECT_EQ(field(started, "PRIORITY"), "6");
    // With position 0, rfind can match at the very start and nowhere else: 0 means that the
    // version begins with "1.", and anything else gives npos.
    EXPECT_EQ(field(started, "KELVANE_VERSION").rfind("1.", 0), 0u);
    EXPECT_EQ(field(started, "KELVANE_PRINTER"), "/dev/null");
    EXPECT_EQ(field(started, "KELVANE_SCANNER"), "/dev/null");
    EXPECT_EQ(field(started, "KELVANE_PAUSE_MS"), "50");
    EXPECT_EQ(field(started, "KELVANE_TERMINAL"), "xterm-256color 80x25");
    EXPECT_EQ(field(started, "MESSAGE").rfind("Kelvane 1.", 0), 0u);

    const JournalFields began = journal.waitForId(kModeBegan);
    EXPECT_EQ(field(began, "KELVANE_MODE"), "keyboard");
    EXPECT_EQ(field(began, "KELVANE_COUNT"), "2");

    const auto labels = journal.withId(kLabelSent);
    ASSERT_EQ(labels.size(), 2u) << journal.describe();
    EXPECT_EQ(field(labels[0], "KELVANE_MODE"), "keyboard");
    EXPECT_EQ(field(labels[0], "KELVANE_LABEL"), "1");
    EXPECT_EQ(field(labels[0], "KELVANE_DATA"), "AB");
    EXPECT_EQ(field(labels[0], "KELVANE_DATA_LENGTH"), "2");
    EXPECT_EQ(field(labels[1], "KELVANE_LABEL"), "2");
    // The two UTF-8 bytes typed for é have become the single PC byte 0x82 (130), written here as
    // the four characters \x82. The length counts the label's bytes, 82 2D 31, which makes 3 and
    // not the 6 characters of the escaped text.
    EXPECT_EQ(field(labels[1], "KELVANE_DATA"), "\\x82-1");
    EXPECT_EQ(field(labels[1], "KELVANE_DATA_LENGTH"), "3");
    EXPECT_EQ(field(labels[1], "MESSAGE"), "Label 2 of keyboard mode sent: \"\\x82-1\" (3 bytes)");

    const JournalFields modeEnded = journal.waitForId(kModeEnded);
    EXPECT_EQ(field(modeEnded, "KELVANE_LABELS"), "2");
    EXPECT_EQ(field(ended, "KELVANE_EXIT_STATUS"), "0");
    EXPECT_EQ(field(ended, "PRIORITY"), "6");

    // In the order in which it happened, and no other entry.
    std::vector<std::string> ids;
    // Comparing the whole list of ids finds an entry that is extra, missing or out of place, which
    // the lookups by id above would let pass.
    for (const auto& entry : journal.read()) ids.push_back(field(entry, "MESSAGE_ID"));
    EXPECT_EQ(ids, (std::vector<std::string>{std::string(kStarted), std::string(kModeBegan),
                                             std::string(kLabelSent), std::string(kLabelSent),
                                             std::string(kModeEnded), std::string(kNormalEnd)}));
}

TEST_F(Journal, AJournalThatGoesAwayLeavesTheRunAsItWas) {
    JournalSocket journal;
    PrinterListener printer;
    std::string printed;
    // The printer's side is served on its own thread because this one is busy driving the program
    // and waiting for its exit. If no connection is accepted, the text stays empty and the
    // comparison at the end fails.
    std::thread printerReader([&] {
        if (printer.accept()) printed = printer.readToEnd();
    });
    auto program = start(journal, {{"--printer", printer.setting()}});
    // The start entry proves that the journal was reached before it goes away; without this wait
    // the run could be one that had no journal from the beginning.
    journal.waitForId(kStarted);
    journal.stopListening();
    program->send(kTwoLabels);
    EXPECT_EQ(program->waitForExit(), ExitStatus::exited(0));
    // The reader thread writes the printed text, so it may be looked at only after the join.
    printerReader.join();
    EXPECT_EQ(printed,
              labelBytes("AB", LabelPlace::FirstOfRun) + labelBytes("\x82-1", LabelPlace::Later));
}

TEST_F(Journal, LogDataNoLeavesTheDataOutButKeepsTheLength) {
    // The option and the environment variable must have the same effect. Each round has a socket
    // of its own, so the count of two labels does not include those of the round before.
    for (const bool byOption : {true, false}) {
        SCOPED_TRACE(byOption ? "--log-data no" : "KELVANE_LOG_DATA=no");
        JournalSocket journal;
        auto program = byOption ? start(journal, {{"--log-data", "no"}})
                                : start(journal, {}, {{"KELVANE_LOG_DATA", "no"}});
        program->send(kTwoLabels);
        ASSERT_EQ(program->waitForExit(), ExitStatus::exited(0));
        journal.waitForId(kNormalEnd);
        const auto labels = journal.withId(kLabelSent);
        ASSERT_EQ(labels.size(), 2u) << journal.describe();
        for (const auto& label : labels) {
            EXPECT_FALSE(label.contains("KELVANE_DATA"));
            // The message quotes the data of a label as well, so leaving out the field alone would
            // not be enough.
            EXPECT_EQ(field(label, "MESSAGE").find("AB"), std::string::npos);
        }
        EXPECT_EQ(field(labels[0], "KELVANE_DATA_LENGTH"), "2");
        EXPECT_EQ(field(labels[1], "KELVANE_DATA_LENGTH"), "3");
        EXPECT_EQ(field(journal.waitForId(kStarted), "KELVANE_LOG_DATA"), "no");
    }
}

TEST_F(Journal, AMissingScannerIsErrorSixtyEightWithTheDeviceAndTheSystemsReason) {
    JournalSocket journal;
    auto program = start(journal, {{"--scanner", std::string(kMissingScanner)}});
    // Option 1 opens the scanner, which fails here, and the error report appears in place of the
    // scanner screen.
    program->send("1\r");
    ASSERT_TRUE(program->waitFor(
        [](const Screen& s) { return s.rowText(2).starts_with("Device unavailable in module"); },
        "the report"));
    const JournalFields error = journal.waitForId(kDeviceUnavailable);
    // Written while the report still waits for its key.
    EXPECT_TRUE(program->running());
    EXPECT_EQ(field(error, "PRIORITY"), "3");
    EXPECT_EQ(field(error, "KELVANE_ERROR"), "68");
    EXPECT_EQ(field(error, "KELVANE_ERROR_TEXT"), "Device unavailable");
    EXPECT_EQ(field(error, "KELVANE_DEVICE"), kMissingScanner);
    EXPECT_EQ(field(error, "KELVANE_REASON"),
              std::string(kMissingScanner) + ": No such file or directory (ENOENT)");
    EXPECT_EQ(field(error, "KELVANE_EXIT_STATUS"), "68");
    EXPECT_FALSE(error.contains("KELVANE_MODE"));
    // The location is the report's.
    const std::string report = program->screen().rowText(2);
    const std::string location = field(error, "KELVANE_LOCATION");
    // The length by itself would also accept "(missing)", which happens to have nine characters;
    // the search in the report below rules that out.
    EXPECT_EQ(location.size(), 9u);
    EXPECT_NE(report.find("at address " + location), std::string::npos) << report;
    // The journal's own fields name the failing statement in the source tree.
    EXPECT_EQ(field(error, "CODE_FILE"), "src/app/scanner_mode.cpp");
    EXPECT_NE(field(error, "CODE_FUNC").find("scannerMode"), std::string::npos);
    // The recorded line is looked up in the source tree as it is now, so the test needs no fixed
    // line number and goes on working when code above the call moves. The tree must be the one the
    // program was built from.
    EXPECT_NE(sourceLine(field(error, "CODE_FILE"), field(error, "CODE_LINE")).find("openScanner("),
              std::string::npos);

    // The report waits for a key, and the exit status is then the error's number.
    EXPECT_EQ(pressKeyUntilExit(*program, " "), ExitStatus::exited(68));
    // Looked up after the exit, when a normal end would have been written: a run that ends in an
    // error must not also report a normal one.
    EXPECT_TRUE(journal.withId(kNormalEnd).empty());
}

TEST_F(Journal, TheBreakSaysWhichLabelWasBeingMade) {
    JournalSocket journal;
    auto program = start(journal);
    // Three labels are asked for. "AB" is entered and sent, while "C" has no Enter after it, so
    // the break finds one label sent and the second being made: KELVANE_LABELS is 1 and
    // KELVANE_LABEL is 2.
    program->send("2\r3\rAB\rC");
    // Ctrl-C may go out only once the "C" is on the screen; sent earlier, it could reach the
    // program before the second label was begun.
    ASSERT_TRUE(program->waitForText(14, 44, "C"));
    program->send(keys::CtrlC);
    ASSERT_TRUE(program->waitFor(
        [](const Screen& s) { return s.rowText(14).find("*Break*") != std::string::npos; },
        "*Break*"));
    const JournalFields broken = journal.waitForId(kBreak);
    EXPECT_EQ(field(broken, "PRIORITY"), "5");
    // 130 is 128 plus 2, the number of SIGINT, as a shell reports a program ended by Ctrl-C.
    EXPECT_EQ(field(broken, "KELVANE_EXIT_STATUS"), "130");
    EXPECT_EQ(field(broken, "KELVANE_MODE"), "keyboard");
    EXPECT_EQ(field(broken, "KELVANE_LABELS"), "1");
    EXPECT_EQ(field(broken, "KELVANE_LABEL"), "2");
    EXPECT_EQ(pressKeyUntilExit(*program, " "), ExitStatus::exited(130));
}

TEST_F(Journal, ASignalEndNamesTheSignalAndTheStatus) {
    JournalSocket journal;
    auto program = start(journal);
    program->signal(SIGTERM);
    // 143 is 128 plus 15, the number of SIGTERM. The program exits with this status itself and is
    // not killed by the signal.
    ASSERT_EQ(program->waitForExit(), ExitStatus::exited(143));
    const JournalFields ended = journal.waitForId(kSignalEnd);
    EXPECT_EQ(field(ended, "PRIORITY"), "5");
    EXPECT_EQ(field(ended, "KELVANE_EXIT_STATUS"), "143");
    EXPECT_EQ(field(ended, "KELVANE_SIGNAL"), "SIGTERM");
    EXPECT_EQ(field(ended, "MESSAGE"), "Ended by SIGTERM, exit status 143");
}

TEST_F(Journal, TheDeviceCheckWritesAnEntryForEachLine) {
    JournalSocket journal;
    // Built from nothing instead of through start(), which would wait for a menu prompt that the
    // device check does not show.
    ProcessOptions options;
    options.arguments = {programPath(), "--check",   "--printer",
                         "/dev/null",   "--scanner", std::string(kMissingScanner)};
    options.input = InputSource::File;
    options.inputFile = "/dev/null";
    options.outputToPipe = true;
    options.errorToPipe = true;
    journal.wrap(options);
    PtyProcess check(options);
    // One failed device decides the exit status, even though the printer was found to be ok.
    ASSERT_EQ(check.waitForExit(), ExitStatus::exited(68));
    // The wait accepts two or more entries, and the exact count is asserted after it, so a surplus
    // entry that has arrived fails the test instead of making it wait.
    ASSERT_TRUE(journal.waitFor([](const auto& entries) { return entries.size() >= 2; },
                                "two check entries"));
    const auto& entries = journal.read();
    ASSERT_EQ(entries.size(), 2u) << journal.describe();
    EXPECT_EQ(field(entries[0], "MESSAGE_ID"), kCheckOk);
    EXPECT_EQ(field(entries[0], "KELVANE_CHECK"), "printer");
    EXPECT_EQ(field(entries[0], "KELVANE_DEVICE"), "/dev/null");
    EXPECT_EQ(field(entries[0], "MESSAGE"), "printer /dev/null: ok");
    EXPECT_EQ(field(entries[1], "MESSAGE_ID"), kCheckFailed);
    EXPECT_EQ(field(entries[1], "PRIORITY"), "3");
    EXPECT_EQ(field(entries[1], "KELVANE_CHECK"), "scanner");
    EXPECT_EQ(field(entries[1], "KELVANE_ERROR"), "68");
    EXPECT_EQ(field(entries[1], "KELVANE_REASON"),
              std::string(kMissingScanner) + ": No such file or directory (ENOENT)");
    // Each entry is the line the check printed.
    const std::string& out = check.standardOutput();
    EXPECT_EQ(out, field(entries[0], "MESSAGE") + "\n" + field(entries[1], "MESSAGE") + "\n");
}

// A run of many labels from a redirected input, into a network printer: what
// the program writes, what the printer gets and how it ends.
struct Outcome {
    ExitStatus status;
    // What came through the standard output pipe; runs with different journals are compared by it.
    std::string transcript;
    std::string errors;
    std::string printed;
};

// Both helper threads start before the program, so the printer is answered and the journal drained
// while the run goes on. With readJournal false nothing takes the entries out during the run,
// which is what the missing and the full journal need.
Outcome runMany(JournalSocket& journal, const std::string& input, bool readJournal) {
    PrinterListener printer;
    std::string printed;
    std::thread printerReader([&] {
        if (printer.accept()) printed = printer.readToEnd();
    });
    std::thread journalReader;
    if (readJournal) {
        journalReader = std::thread([&] {
            journal.waitFor(
                [](const auto& entries) {
                    // The exit status field marks an entry that ends the run, whichever way it
                    // ends, so the reader also stops after an error or a signal.
                    return !entries.empty() && entries.back().contains("KELVANE_EXIT_STATUS");
                },
                "the end");
        });
    }
    // The input file must last until the program has ended; declared before the program, it is
    // also destroyed after it.
    const TemporaryFile keys(input);
    ProcessOptions options = kelvaneOptions();
    setArgument(options, "--printer", printer.setting());
    options.input = InputSource::File;
    options.inputFile = keys.path();
    options.outputToPipe = true;
    options.errorToPipe = true;
    journal.wrap(options);
    PtyProcess program(options);
    // The order of these values matters: a braced list is evaluated from left to right, so the
    // exit is waited for before the two outputs are taken. The printed text is filled in after the
    // printer's thread is joined.
    Outcome outcome{program.waitForExit(), program.standardOutput(), program.standardError(), ""};
    printerReader.join();
    // Without journal reading this thread was never started, and joining it would throw.
    if (journalReader.joinable()) journalReader.join();
    outcome.printed = printed;
    return outcome;
}

TEST_F(Journal, TheProgramIsTheSameWithoutAJournalAndWithOneThatTakesNothing) {
    // More entries than the program keeps waiting for a journal that reads nothing.
    constexpr int kLabels = 2000;
    std::string input = "2\r" + std::to_string(kLabels) + "\r";
    // The whole input reads 2, 2000, P1, P2 and so on to P2000, then 4, each followed by Enter.
    // Every label has different data, so a lost, repeated or swapped one changes the printed
    // bytes.
    for (int i = 1; i <= kLabels; ++i) input += "P" + std::to_string(i) + "\r";
    input += "4\r";

    // The run without a journal is the measure for the other two. It is itself checked against
    // label bytes built here, so the three cannot agree on a wrong result.
    JournalSocket missing(JournalSocket::Kind::Missing);
    const Outcome without = runMany(missing, input, false);
    ASSERT_EQ(without.status, ExitStatus::exited(0));
    EXPECT_EQ(without.errors, "");
    std::string expected;
    for (int i = 1; i <= kLabels; ++i) {
        expected += labelBytes("P" + std::to_string(i),
                               i == 1 ? LabelPlace::FirstOfRun : LabelPlace::Later);
    }
    EXPECT_EQ(without.printed, expected);

    JournalSocket full(JournalSocket::Kind::Full);
    const Outcome stalled = runMany(full, input, false);
    EXPECT_EQ(stalled.status, without.status);
    EXPECT_EQ(stalled.transcript, without.transcript);
    EXPECT_EQ(stalled.errors, "");
    EXPECT_EQ(stalled.printed, without.printed);

    JournalSocket reading;
    const Outcome logged = runMany(reading, input, true);
    EXPECT_EQ(logged.status, without.status);
    EXPECT_EQ(logged.transcript, without.transcript);
    EXPECT_EQ(logged.errors, "");
    EXPECT_EQ(logged.printed, without.printed);
    // The labels that got through came in order, and the end came last.
    const auto labels = reading.withId(kLabelSent);
    ASSERT_FALSE(labels.empty()) << reading.describe();
    int last = 0;
    for (const auto& label : labels) {
        // A label entry without its number makes stoi throw, which googletest reports as a
        // failure.
        const int number = std::stoi(field(label, "KELVANE_LABEL"));
        // Gaps are allowed, since entries may be dropped when the journal falls behind, but a
        // number that repeats or goes back is not.
        EXPECT_GT(number, last);
        last = number;
    }
    EXPECT_EQ(field(reading.read().back(), "MESSAGE_ID"), kNormalEnd);
}

// The same entries through a real systemd-journald, read back and queried
// with journalctl as an administrator would.
class RealJournald : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!PrivateJournald::available()) {
            GTEST_SKIP() << "needs systemd-journald, journalctl and a private mount namespace";
        }
    }

    // A run from a redirected input; gives its exit status.
    ExitStatus run(const std::string& input, const Arguments& arguments = {}) {
        const TemporaryFile keys(input);
        ProcessOptions options = kelvaneOptions();
        for (const auto& [name, value] : arguments) setArgument(options, name, value);
        options.input = InputSource::File;
        options.inputFile = keys.path();
        options.outputToPipe = true;
        options.errorToPipe = true;
        journald.wrap(options);
        PtyProcess program(options);
        const ExitStatus status = program.waitForExit();
        EXPECT_EQ(program.standardError(), "");
        return status;
    }

    // Googletest makes a new fixture for each test, so each has its own journald and can count
    // entries from zero. As a member it is constructed before SetUp runs, and so also where the
    // tests are then skipped.
    PrivateJournald journald;
};

TEST_F(RealJournald, StoresTheEntriesWithTheirFieldsForQueries) {
    // The byte 130 of a redirected input is the PC character 130 (é).
    ASSERT_EQ(run("2\r2\rAB\r\x82x\r4\r"), ExitStatus::exited(0));
    const auto entries = journald.entries();
    // The start, the beginning of the mode, two labels, the end of the mode and the normal end.
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(field(entries[0], "MESSAGE_ID"), kStarted);
    EXPECT_EQ(field(entries[0], "KELVANE_TERMINAL"), "redirected");
    EXPECT_EQ(field(entries[0], "SYSLOG_IDENTIFIER"), "kelvane");
    EXPECT_EQ(field(entries[0], "_TRANSPORT"), "journal");
    EXPECT_EQ(field(entries[0], "PRIORITY"), "6");
    EXPECT_EQ(field(entries[5], "MESSAGE_ID"), kNormalEnd);

    // The query must give the data as it is stored, with the byte written out as the characters
    // \x82, and not the raw byte.
    const auto label = journald.entries({"KELVANE_DATA=\\x82x"});
    ASSERT_EQ(label.size(), 1u);
    EXPECT_EQ(field(label[0], "KELVANE_LABEL"), "2");
    EXPECT_EQ(field(label[0], "KELVANE_DATA_LENGTH"), "2");
    EXPECT_EQ(journald.entries({"MESSAGE_ID=" + std::string(kLabelSent)}).size(), 2u);
}

TEST_F(RealJournald, AnErrorIsFoundByItsPriorityAndItsNumber) {
    ASSERT_EQ(run("1\r", {{"--scanner", std::string(kMissingScanner)}}), ExitStatus::exited(68));
    // journalctl takes "-p err" as priority 3 and anything more severe, so the start entry with
    // its priority 6 is left out.
    const auto errors = journald.entries({"-p", "err"});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(field(errors[0], "MESSAGE_ID"), kDeviceUnavailable);
    EXPECT_EQ(field(errors[0], "KELVANE_ERROR"), "68");
    EXPECT_EQ(field(errors[0], "KELVANE_DEVICE"), kMissingScanner);
    EXPECT_FALSE(field(errors[0], "KELVANE_REASON").empty());
    EXPECT_EQ(journald.entries({"KELVANE_ERROR=68"}).size(), 1u);
    // A number that did not occur must find nothing, which shows that the query above really
    // selects by the field.
    EXPECT_TRUE(journald.entries({"KELVANE_ERROR=27"}).empty());
}

}  // namespace
}  // namespace kelvane::e2e
