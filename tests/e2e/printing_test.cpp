// Printing labels from typed data, seen from the printer's side: every byte
// that reaches a pty, a network printer and /dev/null, the printers that
// cannot be had, a printer that goes away, and a printer that stops taking
// bytes. On every way out the terminal and the printer line are given back.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/case_name.h"
#include "e2e/end_checks.h"
#include "e2e/kelvane_run.h"
#include "e2e/keyboard_mode.h"
#include "e2e/label_bytes.h"
#include "e2e/menu_screen.h"
#include "e2e/printer_listener.h"
#include "e2e/printer_pty.h"
#include "e2e/pty_process.h"
#include "e2e/system_call_trace.h"

namespace kelvane::e2e {
namespace {

/// A run of the program with `printer` as its printer, at the menu prompt.
/// The harness's options with `printer` as the printer.
ProcessOptions optionsWithPrinter(const std::string& printer) {
    ProcessOptions options = kelvaneOptions();
    const auto flag = std::find(options.arguments.begin(), options.arguments.end(), "--printer");
    if (flag == options.arguments.end() || std::next(flag) == options.arguments.end()) {
        ADD_FAILURE() << "the default options name no printer";
        return options;
    }
    *std::next(flag) = printer;
    return options;
}

std::unique_ptr<PtyProcess> startWithPrinter(const std::string& printer) {
    return startAtMenu(optionsWithPrinter(printer));
}

/// Shows the bytes with control bytes spelled out, for a failure message.
std::string visible(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 27) {
            out += "<ESC>";
        } else if (byte == 13) {
            out += "<CR>";
        } else if (byte == 10) {
            out += "<LF>";
        } else if (byte < 32 || byte >= 127) {
            out += "<" + std::to_string(byte) + ">";
        } else {
            out += c;
        }
    }
    return out;
}

::testing::AssertionResult sameBytes(const std::string& expected, const std::string& actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "\nexpected " << visible(expected) << "\n     got " << visible(actual);
}

std::string digits(std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out += static_cast<char>('0' + i % 10);
    return out;
}

// The bytes of the first label of a run and of a later one, written out: with
// 60 bytes of data the first keeps "}" on the data's line, a later one, four
// columns further on, does not fit it there.
TEST(PrinterBytes, SixtyBytesOfDataBreakOnlyInLaterLabels) {
    PrinterPty printer;
    auto program = startWithPrinter(printer.path());
    ASSERT_TRUE(enterKeyboardMode(*program, "3"));
    const std::string data = digits(60);
    const std::string commands =
        "\x1bQ066\x1bM02\x1b?3\x1bS2\x1b"
        "B\x1b"
        "A13\x1b{";
    const std::string first = commands + data +
                              "}\r\n\x1b"
                              "E\x1bP01";
    const std::string later = commands + data +
                              "\r\n}\r\n\x1b"
                              "E\x1bP01";
    for (const std::string& expected : {first, later, later}) {
        program->send(data + "\r");
        EXPECT_TRUE(sameBytes(expected, printer.readBytes(expected.size())));
    }
    ASSERT_TRUE(program->waitForText(18, 25, kMenuPrompt));
    program->send("4\r");
    EXPECT_EQ(program->waitForExit(), ExitStatus::exited(0));
    EXPECT_EQ(printer.readFor(Timeout{0}), "");
}

/// One typed entry and the data that it gives.
struct Entry {
    std::string typed;
    std::string data;
};

/// Entries typed one after the other in one visit to keyboard mode.
struct LabelRun {
    const char* name;
    std::vector<Entry> entries;
};

std::vector<Entry> plain(std::initializer_list<std::string> data) {
    std::vector<Entry> entries;
    for (const std::string& one : data) entries.push_back({one, one});
    return entries;
}

const LabelRun kRuns[] = {
    {"ShortEmptyAndQuoted",
     {{"4006381333931", "4006381333931"},
      {"", ""},
      {"  A}B{C  ", "A}B{C"},
      {"\"AB,CD\"", "AB,CD"}}},
    // The fit rule at the end of the line, for the first label and for later ones.
    {"AtTheEndOfTheLine", plain({digits(63), digits(59), digits(60), digits(61)})},
    {"FirstFillsTheLine", plain({digits(64), digits(58)})},
    {"LongerThanALine", plain({digits(80), digits(79), digits(200), digits(160)})},
    // Characters of the PC character set typed on a UTF-8 terminal.
    {"PcCharacters", {{"\xc3\x87\xc2\xa3\xc3\xa9", "\x80\x9c\x82"}}},
};

enum class Sink { Pty, Network };

struct SinkRun {
    Sink sink;
    LabelRun run;
};

std::string sinkRunName(const ::testing::TestParamInfo<SinkRun>& info) {
    return std::string(info.param.sink == Sink::Pty ? "Pty" : "Network") + info.param.run.name;
}

std::vector<SinkRun> allSinkRuns() {
    std::vector<SinkRun> all;
    for (const Sink sink : {Sink::Pty, Sink::Network}) {
        for (const LabelRun& run : kRuns) all.push_back({sink, run});
    }
    return all;
}

/// The printer's side of a run: a pty or a loopback listener.
class PrinterEnd {
  public:
    explicit PrinterEnd(Sink sink) {
        if (sink == Sink::Pty) {
            pty_.emplace();
        } else {
            network_.emplace();
        }
    }
    std::string setting() const { return pty_ ? pty_->path() : network_->setting(); }
    std::string readBytes(std::size_t count) {
        return pty_ ? pty_->readBytes(count) : network_->readBytes(count);
    }
    /// What is left once the program has ended; a network printer also sees
    /// its connection closed.
    std::string rest() {
        if (pty_) return pty_->readFor(Timeout{0});
        std::string left = network_->readToEnd();
        EXPECT_TRUE(network_->closedByPeer());
        return left;
    }

  private:
    std::optional<PrinterPty> pty_;
    std::optional<PrinterListener> network_;
};

class LabelStream : public ::testing::TestWithParam<SinkRun> {};

TEST_P(LabelStream, EveryByteOfEveryLabelReachesThePrinter) {
    const SinkRun& c = GetParam();
    PrinterEnd printer(c.sink);
    auto program = startWithPrinter(printer.setting());
    ASSERT_TRUE(enterKeyboardMode(*program, std::to_string(c.run.entries.size())));
    LabelPlace place = LabelPlace::FirstOfRun;
    for (const Entry& entry : c.run.entries) {
        program->send(entry.typed + "\r");
        const std::string expected = labelBytes(entry.data, place);
        EXPECT_TRUE(sameBytes(expected, printer.readBytes(expected.size())))
            << "entry \"" << visible(entry.typed) << "\"";
        place = LabelPlace::Later;
    }
    ASSERT_TRUE(program->waitForText(18, 25, kMenuPrompt));
    program->send("4\r");
    EXPECT_EQ(program->waitForExit(), ExitStatus::exited(0));
    EXPECT_TRUE(sameBytes("", printer.rest()));
    expectTerminalGivenBack(*program);
}

INSTANTIATE_TEST_SUITE_P(Runs, LabelStream, ::testing::ValuesIn(allSinkRuns()), sinkRunName);

TEST(PrinterBytes, ThePrintColumnCarriesOverFromOneVisitToTheNext) {
    PrinterPty printer;
    auto program = startWithPrinter(printer.path());
    for (const std::string& data : {digits(62), digits(62)}) {
        ASSERT_TRUE(enterKeyboardMode(*program, "1"));
        program->send(data + "\r");
        ASSERT_TRUE(program->waitForText(18, 25, kMenuPrompt));
    }
    program->send("4\r");
    EXPECT_EQ(program->waitForExit(), ExitStatus::exited(0));
    EXPECT_TRUE(sameBytes(runBytes({digits(62), digits(62)}), printer.readFor(Timeout{0})));
}

TEST(PrinterBytes, DevNullTakesTheLabelsAndTheMenuComesBack) {
    auto program = startWithPrinter("/dev/null");
    ASSERT_TRUE(enterKeyboardMode(*program, "3"));
    program->send("A1\r" + digits(200) + "\r\r");
    ASSERT_TRUE(program->waitForText(13, 23, "2  Print Barcodes Using Keyboard"));
    ASSERT_TRUE(program->waitForCursor(18, 54));
    program->send("4\r");
    EXPECT_EQ(program->waitForExit(), ExitStatus::exited(0));
    expectTerminalGivenBack(*program);
}

// Each printer byte is one write of its own, and a printer that keeps up is
// never waited for: no poll of the printer before a byte.
TEST(PrinterSystemCalls, AByteIsOneWriteAndAPrinterThatKeepsUpIsNotWaitedFor) {
    ASSERT_FALSE(straceProgram().empty()) << "strace is needed (scripts/install-deps test)";
    for (const bool intoPty : {false, true}) {
        std::optional<PrinterPty> pty;
        if (intoPty) pty.emplace();
        const std::string printer = intoPty ? pty->path() : "/dev/null";
        const TemporaryFile keys("2\r3\rAB\r\rXYZ\r4\r");
        const TemporaryFile trace("");
        ProcessOptions options = underStrace(optionsWithPrinter(printer), trace.path(),
                                             {"-qq", "-y", "-e", "trace=write,poll,ppoll"});
        options.input = InputSource::File;
        options.inputFile = keys.path();
        PtyProcess program(options);
        ASSERT_EQ(program.waitForExit(), ExitStatus::exited(0)) << printer;

        std::ifstream file(trace.path());
        const std::string calls{std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>()};
        const std::string bytes = runBytes({"AB", "", "XYZ"});
        EXPECT_EQ(callsNaming(calls, "write", printer), bytes.size()) << printer;
        EXPECT_EQ(callsNaming(calls, "poll", printer) + callsNaming(calls, "ppoll", printer), 0u)
            << printer;
        if (pty) {
            EXPECT_TRUE(sameBytes(bytes, pty->readFor(Timeout{0})));
        }
    }
}

/// A printer that cannot be had, and what the first label then meets.
enum class Unusable { Missing, RegularFile, Directory, Fifo, RefusedPort, LockedPty };

struct UnusableCase {
    const char* name;
    Unusable kind;
    std::string message;
    int status;
};

class UnusablePrinter : public ::testing::TestWithParam<UnusableCase> {
  protected:
    void TearDown() override {
        if (fifoReader_ >= 0) ::close(fifoReader_);
        std::error_code ignored;
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ignored);
    }

    /// The printer setting for the case; keeps what it needs alive.
    std::string prepare(Unusable kind) {
        scratch_ = std::filesystem::temp_directory_path() /
                   ("kelvane-printing-" + std::to_string(::getpid()));
        std::filesystem::create_directories(scratch_);
        switch (kind) {
            case Unusable::Missing:
                return (scratch_ / "no-such-printer").string();
            case Unusable::RegularFile: {
                const auto file = scratch_ / "printer.txt";
                std::ofstream created(file);
                return file.string();
            }
            case Unusable::Directory:
                return scratch_.string();
            case Unusable::Fifo: {
                const auto fifo = scratch_ / "printer.fifo";
                if (::mkfifo(fifo.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << fifo;
                // With a reader the program's open succeeds; the device check must refuse it.
                fifoReader_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                if (fifoReader_ < 0) ADD_FAILURE() << "open " << fifo;
                return fifo.string();
            }
            case Unusable::RefusedPort: {
                listener_.emplace();
                listener_->stopListening();
                return listener_->setting();
            }
            case Unusable::LockedPty:
                pty_.emplace();
                pty_->lockByAnotherHolder();
                return pty_->path();
        }
        return {};
    }

    std::filesystem::path scratch_;
    int fifoReader_ = -1;
    std::optional<PrinterListener> listener_;
    std::optional<PrinterPty> pty_;
};

TEST_P(UnusablePrinter, TheFirstLabelEndsTheProgramWithTheReportAndTheKeyWait) {
    const UnusableCase& c = GetParam();
    const std::string setting = prepare(c.kind);
    auto program = startWithPrinter(setting);
    ASSERT_TRUE(enterKeyboardMode(*program, "3"));
    program->send("ABC\r");
    ASSERT_TRUE(program->waitForText(18, 1, kKeyWait));
    const Screen& screen = program->screen();
    // The mode's screen stays; the report starts with a line end below the
    // entry's own line end.
    EXPECT_TRUE(screen.shows(9, 32, "Keyboard Entry")) << screen.dump();
    EXPECT_TRUE(screen.shows(kDataRow, 26, kDataPrompt + "ABC")) << screen.dump();
    EXPECT_TRUE(screen.blank(15, 1, 80)) << screen.dump();
    EXPECT_TRUE(isLocatedReport(screen.rowText(16), c.message)) << screen.dump();
    EXPECT_TRUE(screen.blank(17, 1, 80)) << screen.dump();
    EXPECT_TRUE(program->running());

    EXPECT_EQ(pressKeyUntilExit(*program, " "), ExitStatus::exited(c.status));
    expectTerminalGivenBack(*program);
    switch (c.kind) {
        case Unusable::Missing:
            EXPECT_FALSE(std::filesystem::exists(setting));
            break;
        case Unusable::RegularFile:
            EXPECT_EQ(std::filesystem::file_size(setting), 0u);
            break;
        case Unusable::Fifo: {
            char byte = 0;
            EXPECT_LE(::read(fifoReader_, &byte, 1), 0) << "a byte went into the FIFO";
            break;
        }
        case Unusable::RefusedPort:
            EXPECT_FALSE(listener_->accept(Timeout{0}));
            break;
        default:
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Printers, UnusablePrinter,
    ::testing::Values(UnusableCase{"MissingPath", Unusable::Missing, "Device unavailable", 68},
                      UnusableCase{"RegularFile", Unusable::RegularFile, "Device unavailable", 68},
                      UnusableCase{"Directory", Unusable::Directory, "Device unavailable", 68},
                      UnusableCase{"FifoWithAReader", Unusable::Fifo, "Device unavailable", 68},
                      UnusableCase{"RefusedPort", Unusable::RefusedPort, "Device unavailable", 68},
                      UnusableCase{"LockedByAnother", Unusable::LockedPty, "Permission denied",
                                   70}),
    caseName<UnusableCase>);

/// A network printer that closes its end after `bytesBeforeClosing` bytes.
struct VanishingCase {
    const char* name;
    std::size_t bytesBeforeClosing;
};

class VanishingPrinter : public ::testing::TestWithParam<VanishingCase> {};

TEST_P(VanishingPrinter, AWriteAfterTheCloseIsADeviceIoError) {
    PrinterListener printer;
    auto program = startWithPrinter(printer.setting());
    ASSERT_TRUE(enterKeyboardMode(*program, "99"));
    const std::string first = "L00";
    program->send(first + "\r");
    ASSERT_TRUE(printer.accept());
    EXPECT_EQ(printer.readBytes(GetParam().bytesBeforeClosing),
              labelBytes(first, LabelPlace::FirstOfRun).substr(0, GetParam().bytesBeforeClosing));
    printer.dropConnection();

    // The system may take a byte or more after the close before it refuses
    // one: more labels are typed until the report comes, at most a few.
    bool reported = false;
    for (int label = 1; label < 20 && !reported && program->running(); ++label) {
        reported = program->waitFor([](const Screen& s) { return s.shows(18, 1, kKeyWait); },
                                    "the key wait", Timeout{300});
        if (reported) break;
        const std::string entry = "L" + std::to_string(10 + label);
        program->send(entry + "\r");
        ASSERT_TRUE(program->waitFor(
            [&](const Screen& s) {
                return s.shows(18, 1, kKeyWait) || s.shows(kDataRow, kDataColumn, entry);
            },
            "the entry or the key wait"));
    }
    ASSERT_TRUE(reported) << program->screen().dump();
    EXPECT_TRUE(isLocatedReport(program->screen().rowText(16), "Device I/O error"))
        << program->screen().dump();
    EXPECT_EQ(pressKeyUntilExit(*program, " "), ExitStatus::exited(57));
    expectTerminalGivenBack(*program);
}

INSTANTIATE_TEST_SUITE_P(Moments, VanishingPrinter,
                         ::testing::Values(VanishingCase{"AtOnce", 0},
                                           VanishingCase{"MidLabel", 10}),
                         caseName<VanishingCase>);

/// A printer line that takes no more bytes until the test reads it: the
/// kernel's buffer is full before the program writes its first byte.
class StuckPrinter : public ::testing::Test {
  protected:
    void SetUp() override {
        settingsBefore_ = printer_.settings();
        filler_ = printer_.fillUntilFull('F');
        program_ = startWithPrinter(printer_.path());
        // All keys at once: nothing but the label's own wait can bring the
        // typed entry to the screen before the printer write.
        program_->send("2\r1\rHELLO\r");
        ASSERT_TRUE(program_->waitForText(kDataRow, 26, kDataPrompt + "HELLO"));
        ASSERT_FALSE(program_->exitWithin(Timeout{100}));
    }

    PrinterPty printer_;
    termios settingsBefore_{};
    std::size_t filler_ = 0;
    std::unique_ptr<PtyProcess> program_;
};

TEST_F(StuckPrinter, TheScreenShowsTheEntryWhileTheFirstByteWaits) {
    EXPECT_TRUE(program_->screen().shows(9, 32, "Keyboard Entry")) << program_->screen().dump();
    const std::string expected =
        std::string(filler_, 'F') + labelBytes("HELLO", LabelPlace::FirstOfRun);
    EXPECT_TRUE(sameBytes(expected, printer_.readBytes(expected.size())));
    ASSERT_TRUE(program_->waitForText(18, 25, kMenuPrompt));
    program_->send("4\r");
    EXPECT_EQ(program_->waitForExit(), ExitStatus::exited(0));
    EXPECT_TRUE(sameTerminalSettings(settingsBefore_, printer_.settings()));
}

struct StuckSignal {
    const char* name;
    int signal;
    int status;
};

class StuckPrinterSignal : public StuckPrinter,
                           public ::testing::WithParamInterface<StuckSignal> {};

TEST_P(StuckPrinterSignal, EndsTheProgramAndGivesBackTheTerminalAndTheLine) {
    program_->signal(GetParam().signal);
    EXPECT_EQ(program_->waitForExit(), ExitStatus::exited(GetParam().status));
    expectTerminalGivenBack(*program_);
    EXPECT_TRUE(sameTerminalSettings(settingsBefore_, printer_.settings()));
    // Nothing of the label went out; the filler is still all there is.
    EXPECT_TRUE(sameBytes(std::string(filler_, 'F'), printer_.readFor(Timeout{0})));
}

INSTANTIATE_TEST_SUITE_P(Signals, StuckPrinterSignal,
                         ::testing::Values(StuckSignal{"Terminate", SIGTERM, 143},
                                           StuckSignal{"HangUp", SIGHUP, 129}),
                         caseName<StuckSignal>);

}  // namespace
}  // namespace kelvane::e2e
