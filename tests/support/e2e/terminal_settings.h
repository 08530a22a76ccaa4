#pragma once

#include <gtest/gtest.h>
#include <termios.h>

namespace kelvane::e2e {

/// Whether two terminal settings are the same in every field a program changes;
/// the failure names each field that differs.
::testing::AssertionResult sameTerminalSettings(const termios& expected, const termios& actual);

}  // namespace kelvane::e2e
