#pragma once

#include <gtest/gtest.h>

#include <string>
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

}  // namespace kelvane::e2e
