/*
 * Builds the options of a printing run, feeds it entries and checks how it ends, by an error
 * report or by SIGTERM. Both endings check the exit status first and the terminal afterwards,
 * since the terminal can be judged only once the program has gone.
 */
#include "e2e/print_run.h"

#include <cups/ipp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

#include "e2e/end_checks.h"
#include "e2e/kelvane_run.h"
#include "e2e/keyboard_mode.h"

namespace kelvane::e2e {

std::string userName() {
    const passwd* user = ::getpwuid(::getuid());
    return user != nullptr ? user->pw_name : "(no name)";
}

ProcessOptions optionsFor(const std::string& printer, const PrintServer* server,
                          std::vector<std::string> extra) {
    ProcessOptions options = kelvaneOptions(std::move(extra));
    // The list must already hold `--printer` followed by a value: the value after the first match
    // is overwritten in place.
    const auto flag = std::find(options.arguments.begin(), options.arguments.end(), "--printer");
    *std::next(flag) = printer;
    if (server != nullptr) {
        for (const auto& variable : server->clientEnvironment()) {
            options.environment.push_back(variable);
        }
    }
    return options;
}

::testing::AssertionResult typeEntry(PtyProcess& program, const std::string& data) {
    program.send(data + "\r");
    // The prompt alone is not enough: the cursor must also stand at row 14, column 44, where an
    // entry begins.
    return program.waitFor(
        [](const Screen& s) {
            return s.shows(kDataRow, 26, kDataPrompt) && s.cursorRow() == kDataRow &&
                   s.cursorColumn() == kDataColumn;
        },
        "the next data prompt");
}

void expectReport(PtyProcess& program, const std::string& message, int status) {
    // A fatal assertion leaves only this function, so the caller goes on after a failure here.
    ASSERT_TRUE(program.waitForText(18, 1, kKeyWait)) << program.screen().dump();
    EXPECT_TRUE(isLocatedReport(program.screen().rowText(16), message)) << program.screen().dump();
    EXPECT_EQ(pressKeyUntilExit(program, " "), ExitStatus::exited(status));
    expectTerminalGivenBack(program);
}

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

std::size_t jobsLeft(PrintServer& server, const std::string& queue) {
    const auto jobs = server.jobs(queue);
    // IPP orders its job states: pending, held, processing and stopped come before canceled,
    // aborted and completed, so "less than canceled" means not finished.
    return static_cast<std::size_t>(std::count_if(
        jobs.begin(), jobs.end(), [](const auto& job) { return job.state < IPP_JSTATE_CANCELED; }));
}

void expectSigtermEndsItAtOnce(PtyProcess& program) {
    const auto sent = std::chrono::steady_clock::now();
    program.signal(SIGTERM);
    // 143 is 128 + 15, the number of SIGTERM, given as a normal exit status: a program killed by
    // the signal itself would not count as exited.
    EXPECT_EQ(program.waitForExit(), ExitStatus::exited(143));
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2));
    expectTerminalGivenBack(program);
}

}  // namespace kelvane::e2e
