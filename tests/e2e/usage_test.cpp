// Bad usage: a one-line message and the usage on standard error, status 2,
// and the terminal left exactly as it was.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e/case_name.h"
#include "e2e/kelvane_run.h"
#include "e2e/pty_process.h"

namespace kelvane::e2e {
namespace {

// One row of the table below: `arguments` follow the program's path, `environment` is handed to
// the process, and `named` must turn up in the first line of the message.
struct BadUsage {
    const char* name;
    std::vector<std::string> arguments;
    EnvironmentAdditions environment;
    std::string named;  ///< what the message line names

    // GoogleTest finds this by argument-dependent lookup and prints the row's name for a failed
    // case, instead of a dump of the object's bytes.
    friend void PrintTo(const BadUsage& row, std::ostream* out) { *out << row.name; }
};

class Usage : public ::testing::TestWithParam<BadUsage> {};

TEST_P(Usage, IsReportedOnStandardErrorWithoutTouchingTheTerminal) {
    const BadUsage& c = GetParam();
    ProcessOptions options;
    options.arguments = {programPath()};
    options.arguments.insert(options.arguments.end(), c.arguments.begin(), c.arguments.end());
    options.environment = c.environment;
    // Standard error goes to a pipe, so the message can be read by itself and the terminal's
    // output can be required to be empty.
    options.errorToPipe = true;
    PtyProcess program(options);
    EXPECT_EQ(program.waitForExit(), ExitStatus::exited(2));

    const std::string& error = program.standardError();
    const auto lineEnd = error.find('\n');
    // This stops the test when there is no newline, because `lineEnd` serves below as a length and
    // as a starting point, and `npos` would make both meaningless.
    ASSERT_NE(lineEnd, std::string::npos) << error;
    EXPECT_NE(error.substr(0, lineEnd).find(c.named), std::string::npos) << error;
    // Leaving out the first letter accepts both "Usage" and "usage". The search starts at the
    // newline, so the word in the message line itself does not count.
    EXPECT_NE(error.find("sage", lineEnd), std::string::npos) << "no usage after the line:\n"
                                                              << error;
    EXPECT_EQ(program.screen().raw(), "");
    // The settings are dereferenced in the next check, so their absence has to end the test here.
    ASSERT_TRUE(program.terminalSettings());
    EXPECT_TRUE(
        sameTerminalSettings(program.terminalSettingsAtStart(), *program.terminalSettings()));
}

// The rows cover both ways in, arguments and environment variables. In `MissingValue` nothing
// follows the option, so the message can only name the option. In the last row the port 99999 is
// beyond 65535, and the message is expected to name the variable.
INSTANTIATE_TEST_SUITE_P(
    Cases, Usage,
    ::testing::Values(BadUsage{"UnknownOption", {"--bogus"}, {}, "--bogus"},
                      BadUsage{"MalformedPause", {"--pause-ms", "abc"}, {}, "abc"},
                      BadUsage{"PauseOutOfRange", {"--pause-ms", "600001"}, {}, "600001"},
                      BadUsage{"MissingValue", {"--printer"}, {}, "--printer"},
                      BadUsage{"StrayArgument", {"extra"}, {}, "extra"},
                      BadUsage{
                          "MalformedPauseVariable", {}, {{"KELVANE_PAUSE_MS", "soon"}}, "soon"},
                      // The package's configuration reads an answer this way.
                      BadUsage{"MalformedPrinterOnlyRead",
                               {"--check-settings"},
                               {{"KELVANE_PRINTER", "socket://printer:99999"}},
                               "KELVANE_PRINTER"}),
    caseName<BadUsage>);

/// --help and --version print to standard output, exit 0, and start nothing.
struct Information {
    const char* name;
    const char* option;
    std::vector<std::string> shown;

    friend void PrintTo(const Information& row, std::ostream* out) { *out << row.name; }
};

class InformationOption : public ::testing::TestWithParam<Information> {};

TEST_P(InformationOption, PrintsAndExits) {
    ProcessOptions options;
    options.arguments = {programPath(), GetParam().option};
    options.outputToPipe = true;
    PtyProcess program(options);
    EXPECT_EQ(program.waitForExit(), ExitStatus::exited(0));
    // An empty `shown` skips this loop, so `CheckSettings` is judged by its status, the untouched
    // screen and the terminal settings alone.
    for (const std::string& text : GetParam().shown) {
        EXPECT_NE(program.standardOutput().find(text), std::string::npos)
            << text << "\n"
            << program.standardOutput();
    }
    EXPECT_EQ(program.screen().raw(), "");
    ASSERT_TRUE(program.terminalSettings());
    EXPECT_TRUE(
        sameTerminalSettings(program.terminalSettingsAtStart(), *program.terminalSettings()));
}

// The texts are searched for as substrings, so their order and surroundings are free. The version
// is spelled out here and has to change together with the program's.
INSTANTIATE_TEST_SUITE_P(Options, InformationOption,
                         ::testing::Values(Information{"Help",
                                                       "--help",
                                                       {"--scanner", "--printer", "--pause-ms",
                                                        "KELVANE_SCANNER", "KELVANE_PRINTER",
                                                        "KELVANE_PAUSE_MS"}},
                                           Information{"Version", "--version", {"kelvane 1.4.0"}},
                                           // Well-formed settings: status 0, no device opened.
                                           Information{"CheckSettings", "--check-settings", {}}),
                         caseName<Information>);

}  // namespace
}  // namespace kelvane::e2e
