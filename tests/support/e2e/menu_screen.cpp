/*
 * Checks a screen for text at exact places and gives the tests a fixture that starts the program.
 * The checks return an AssertionResult that carries a dump of the whole screen on failure, so a
 * test can call them in EXPECT or ASSERT. Each fixture run starts a program of its own and waits
 * for the menu before the test body types anything.
 */
#include "e2e/menu_screen.h"

#include <algorithm>

#include "e2e/kelvane_run.h"

namespace kelvane::e2e {

::testing::AssertionResult rowsBlankExcept(const Screen& screen, const std::vector<int>& used) {
    for (int row = 1; row <= screen.rows(); ++row) {
        if (std::find(used.begin(), used.end(), row) != used.end()) continue;
        if (!screen.blank(row, 1, screen.columns())) {
            return ::testing::AssertionFailure() << "row " << row << " is not blank\n"
                                                 << screen.dump();
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult showsPlaced(const Screen& screen, const Placed& line) {
    if (!screen.shows(line.row, line.column, line.text) ||
        !screen.blank(line.row, 1, line.column - 1)) {
        return ::testing::AssertionFailure() << "\"" << line.text << "\" not alone at row "
                                             << line.row << ", column " << line.column << "\n"
                                             << screen.dump();
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult showsCredit(const Screen& screen, const Credit& line) {
    // Columns count from 1 and `last` is inclusive: column 30 with length 20 ends at 49, so 1 to
    // 29 and 50 to 80 must be blank, while 30 to 49 must not be.
    const int last = line.column + line.length - 1;
    if (!screen.blank(line.row, 1, line.column - 1) || !screen.blank(line.row, last + 1, 80) ||
        screen.blank(line.row, line.column, last)) {
        return ::testing::AssertionFailure()
               << "row " << line.row << " should hold text only in columns " << line.column
               << " to " << last << "\n"
               << screen.dump();
    }
    return ::testing::AssertionSuccess();
}

std::string join(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (const auto part : parts) out += part;
    return out;
}

void MenuTest::SetUp() {
    program_ = std::make_unique<PtyProcess>(kelvaneOptions());
    // The prompt's text can show before the cursor reaches the entry field, so both are waited
    // for.
    ASSERT_TRUE(program_->waitForText(kPromptRow, 25, kMenuPrompt));
    ASSERT_TRUE(program_->waitForCursor(kPromptRow, kEntryColumn));
}

::testing::AssertionResult MenuTest::typeThenMark(std::string_view keys, int markerRow,
                                                  int markerColumn) {
    program_->send(keys);
    program_->send("7");
    return program_->waitForText(markerRow, markerColumn, "7");
}

}  // namespace kelvane::e2e
