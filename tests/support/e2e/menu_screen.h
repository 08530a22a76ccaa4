#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/prompts.h"
#include "e2e/pty_process.h"

namespace kelvane::e2e {

/// Where the option prompt stands and where its entry begins.
inline constexpr int kPromptRow = 18;
inline constexpr int kEntryColumn = 54;
inline const std::string kRangeMessage = "Oprtion Out of Range, Please Reenter";

/// A text of the layout and where it stands.
struct Placed {
    int row;
    int column;
    std::string text;
};

/// A line whose wording is free but whose place and length are fixed.
struct Credit {
    int row;
    int column;
    int length;
};

/// Every row not in `used` is blank.
::testing::AssertionResult rowsBlankExcept(const Screen& screen, const std::vector<int>& used);
/// The text stands at its place with nothing before it on its row.
::testing::AssertionResult showsPlaced(const Screen& screen, const Placed& line);
/// The row holds text in the credit's columns and nothing outside them.
::testing::AssertionResult showsCredit(const Screen& screen, const Credit& line);

/// Keys as one string, for a table of key sequences.
std::string join(std::initializer_list<std::string_view> parts);

/// A run of the program that has reached the option prompt.
class MenuTest : public ::testing::Test {
  protected:
    void SetUp() override;

    /// Types `keys`, then a 7 as a marker: once the 7 shows at `markerRow`,
    /// `markerColumn`, every key before it has been handled.
    ::testing::AssertionResult typeThenMark(std::string_view keys, int markerRow, int markerColumn);

    const Screen& screen() const { return program_->screen(); }

    std::unique_ptr<PtyProcess> program_;
};

}  // namespace kelvane::e2e
