#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "e2e/pty_process.h"

namespace kelvane::e2e {

/// Keyboard mode's prompts and where its data entry begins.
inline const std::string kCountPrompt = "How Many Barcodes To Print?  ";
inline const std::string kDataPrompt = "Please Enter Data ";
inline const std::string kKeyWait = "Hit any key to return to system";
inline constexpr int kDataRow = 14;
inline constexpr int kDataColumn = 44;

/// A run of the program with these options, once it waits at the option prompt.
std::unique_ptr<PtyProcess> startAtMenu(const ProcessOptions& options);

/// Menu option 2 with `count` labels, up to the first data prompt.
::testing::AssertionResult enterKeyboardMode(PtyProcess& program, const std::string& count);

}  // namespace kelvane::e2e
