#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/print_server.h"
#include "e2e/pty_process.h"

namespace kelvane::e2e {

/// The name of the user the tests and the program run as: the jobs' owner.
std::string userName();

/// The options of a run whose printer is `printer`, reaching `server` (none:
/// the machine's own set-up).
ProcessOptions optionsFor(const std::string& printer, const PrintServer* server,
                          std::vector<std::string> extra = {});

/// Types one entry and waits until the program is ready for the next one.
::testing::AssertionResult typeEntry(PtyProcess& program, const std::string& data);

/// The report of a failed label, its key wait, and the status.
void expectReport(PtyProcess& program, const std::string& message, int status);

/// Whether `text` holds `part`.
bool contains(const std::string& text, std::string_view part);

/// The program's jobs that the server still holds in `queue`: none may stay
/// behind a label that failed or was cut short.
std::size_t jobsLeft(PrintServer& server, const std::string& queue);

/// SIGTERM to a program that waits inside the print system: it ends with 143
/// within a bound far below libcups's own time-outs, and gives the terminal back.
void expectSigtermEndsItAtOnce(PtyProcess& program);

/// Tests against a private scheduler, with a printer behind its queues;
/// skipped with the reason where the scheduler cannot start.
class PrintSystem : public ::testing::Test {
  protected:
    void SetUp() override {
        server_ = std::make_unique<PrintServer>();
        if (!server_->started()) GTEST_SKIP() << server_->whyNotStarted();
    }

    std::unique_ptr<PrintServer> server_;
    BackendListener printer_;
};

}  // namespace kelvane::e2e
