#pragma once

#include <gtest/gtest.h>

#include <string>

#include "e2e/pty_process.h"

namespace kelvane::e2e {

/// A fatal error's report line: the message, " in module KELVANE1 at address ",
/// four and four uppercase hexadecimal digits joined by ":", nothing after.
::testing::AssertionResult isLocatedReport(const std::string& row, const std::string& message);

/// The terminal as it was before the program: the same settings, no
/// O_NONBLOCK on the description shared with the shell, the cursor shown in
/// the terminal's default shape, the normal screen only.
void expectTerminalGivenBack(const PtyProcess& program);

}  // namespace kelvane::e2e
