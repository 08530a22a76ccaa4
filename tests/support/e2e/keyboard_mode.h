#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "e2e/prompts.h"
#include "e2e/pty_process.h"

namespace kelvane::e2e {

/// Where keyboard mode's data entry begins (its prompts: e2e/prompts.h).
inline constexpr int kDataRow = 14;
inline constexpr int kDataColumn = 44;

/// A run of the program with these options, once it waits at the option prompt.
std::unique_ptr<PtyProcess> startAtMenu(const ProcessOptions& options);

/// Menu option 2 with `count` labels, up to the first data prompt.
::testing::AssertionResult enterKeyboardMode(PtyProcess& program, const std::string& count);

}  // namespace kelvane::e2e
