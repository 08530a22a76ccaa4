/*
 * Judges what a program leaves behind when it ends: one check matches the text of a screen row,
 * the other compares the terminal's settings and screen state with those from the start.
 */
#include "e2e/end_checks.h"

#include "e2e/terminal_settings.h"

namespace kelvane::e2e {

::testing::AssertionResult isLocatedReport(const std::string& row, const std::string& message) {
    const std::string head = message + " in module KELVANE1 at address ";
    auto hex = [&](std::size_t from) {
        for (std::size_t i = from; i < from + 4; ++i) {
            const char c = row[i];
            if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
        }
        return true;
    };
    // Nine characters follow the head: four digits, a colon, four digits, as in "0012:00AF". The
    // size test comes first in the chain, so the indexing after it stays inside the row. Blanks
    // after the address are accepted.
    const std::size_t end = head.size() + 9;
    const bool matches = row.size() >= end && row.compare(0, head.size(), head) == 0 &&
                         hex(head.size()) && row[head.size() + 4] == ':' && hex(head.size() + 5) &&
                         row.find_first_not_of(' ', end) == std::string::npos;
    if (matches) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "not the report of \"" << message << "\": \"" << row << "\"";
}

void expectTerminalGivenBack(const PtyProcess& program) {
    // A failed ASSERT leaves this function at once, which keeps the dereference below from
    // touching an empty value.
    ASSERT_TRUE(program.terminalSettings());
    EXPECT_TRUE(
        sameTerminalSettings(program.terminalSettingsAtStart(), *program.terminalSettings()));
    EXPECT_FALSE(program.terminalNonBlocking()) << "O_NONBLOCK left on the shell's terminal";
    const Screen& screen = program.screen();
    EXPECT_TRUE(screen.cursorVisible()) << screen.dump();
    // The terminal's own default look: the program started with it.
    EXPECT_EQ(screen.cursorShape(), CursorShape::Block) << screen.dump();
    EXPECT_FALSE(screen.usedAlternateScreen());
    // The raw output is searched as well as the screen's own record, so a switch sequence counts
    // wherever it occurs in the output.
    for (const char* alternate : {"\x1b[?1049h", "\x1b[?1047h", "\x1b[?47h"}) {
        EXPECT_EQ(screen.raw().find(alternate), std::string::npos);
    }
}

}  // namespace kelvane::e2e
