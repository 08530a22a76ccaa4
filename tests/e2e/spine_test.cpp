// The program's spine as the operator meets it: the title screen, the main
// menu with its header line, what a menu entry in range but naming no option
// does, and the menu on the terminals a station may have.

#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>
#include <string_view>

#include "e2e/case_name.h"
#include "e2e/kelvane_run.h"
#include "e2e/keys.h"
#include "e2e/menu_screen.h"
#include "e2e/pty_process.h"

namespace kelvane::e2e {
namespace {

TEST(TitleScreen, ShowsItsLinesAtColumn28WhileItPauses) {
    // A long pause keeps the title up; SIGTERM then ends the pause.
    PtyProcess program(kelvaneOptions({}, 600000));
    ASSERT_TRUE(program.waitForText(8, 28, "||||| Kelvane |||||"));
    // Row 16 is the lowest row the checks below expect. The wait on row 8 alone would let them
    // look at a title that is still being drawn.
    ASSERT_TRUE(program.waitFor([](const Screen& s) { return !s.blank(16, 28, 47); },
                                "the third credit line"));
    const Screen& screen = program.screen();
    EXPECT_TRUE(showsPlaced(screen, {8, 28, "||||| Kelvane |||||"}));
    EXPECT_TRUE(showsPlaced(screen, {10, 28, "    Version 1.1    "}));
    for (const Credit& credit : {Credit{12, 28, 18}, Credit{14, 28, 19}, Credit{16, 28, 20}}) {
        EXPECT_TRUE(showsCredit(screen, credit));
    }
    EXPECT_TRUE(rowsBlankExcept(screen, {8, 10, 12, 14, 16}));
    // The cursor is hidden as long as the title stands; the menu's entry prompt shows it again.
    EXPECT_FALSE(screen.cursorVisible());

    program.signal(SIGTERM);
    // 143 is 128 + 15, the number of SIGTERM. It is expected as an ordinary exit status, so the
    // program has to catch the signal and end by itself, not be killed by it.
    EXPECT_EQ(program.waitForExit(), ExitStatus::exited(143));
    // Ending during the pause must leave the title standing, so the screen is looked at once more
    // after the exit.
    EXPECT_TRUE(showsPlaced(program.screen(), {8, 28, "||||| Kelvane |||||"}));
}

TEST_F(MenuTest, DrawsTheMenuTextsAndWaitsAtColumn54) {
    const Placed lines[] = {
        {2, 29, "||||| Kelvane |||||"},
        {3, 29, "    Version 1.1    "},
        {9, 30, "    Main Menu"},
        {10, 30, "    ---------"},
        {12, 23, "1  Print Barcodes Using Scanner"},
        {13, 23, "2  Print Barcodes Using Keyboard"},
        {14, 23, "3  Exit Program"},
        {kPromptRow, 25, kMenuPrompt},
    };
    for (const Placed& line : lines) {
        EXPECT_TRUE(showsPlaced(screen(), line));
        // Nothing may follow a text on its row. "3  Exit Program" has 15 characters from column
        // 23, so columns 38 to 80 must be blank.
        EXPECT_TRUE(screen().blank(line.row, line.column + characterCount(line.text), 80))
            << "row " << line.row << "\n"
            << screen().dump();
    }
    // Row 1 holds the date and time. It is exempt here and missing from the table above because
    // its text changes with the clock; HeaderLine checks it under a fixed one.
    EXPECT_TRUE(rowsBlankExcept(screen(), {1, 2, 3, 9, 10, 12, 13, 14, kPromptRow}));
    EXPECT_EQ(screen().cursorShape(), CursorShape::Underline);
    EXPECT_EQ(screen().bellCount(), 0);
}

/// The header line from the local clock: the date, 62 blanks, the time
/// rounded to the nearest second.
struct ClockReading {
    const char* name;
    // The moment the program's clock is set to, with a fraction of a second where rounding
    // matters.
    const char* now;
    const char* date;
    const char* time;

    friend void PrintTo(const ClockReading& row, std::ostream* out) { *out << row.name; }
};

class HeaderLine : public ::testing::TestWithParam<ClockReading> {};

TEST_P(HeaderLine, FillsRowOneWithDateAndTime) {
    if (!fakeTimeLibrary()) GTEST_SKIP() << "libfaketime is not installed";
    ProcessOptions options = kelvaneOptions();
    // This replaces the whole environment list of the options, while TerminalTypes adds its entry
    // to the list.
    options.environment = fakeTime(GetParam().now);
    PtyProcess program(options);
    ASSERT_TRUE(program.waitForCursor(kPromptRow, kEntryColumn));
    const Screen& screen = program.screen();
    // Date, blanks and time are 10 + 62 + 8 = 80 characters, so the comparison covers the full
    // width of the row.
    EXPECT_EQ(screen.rowText(1),
              std::string(GetParam().date) + std::string(62, ' ') + GetParam().time);
    // Row 1 is filled up to its last column; the title still standing on row 2 shows that this
    // pushed nothing down a line.
    EXPECT_TRUE(screen.shows(2, 29, "||||| Kelvane |||||")) << screen.dump();
}

// Rounding carries through the time but not into the date: 09:05:59.70 becomes 09:06:00, while
// 23:59:59.60 becomes 24:00:00 and keeps 03-05-2026.
INSTANTIATE_TEST_SUITE_P(
    Readings, HeaderLine,
    ::testing::Values(
        ClockReading{"Morning", "2026-03-05 09:05:07", "03-05-2026", "09:05:07"},
        ClockReading{"BelowHalfASecond", "2026-03-05 09:05:07.49", "03-05-2026", "09:05:07"},
        ClockReading{"RoundedUp", "2026-03-05 09:05:07.60", "03-05-2026", "09:05:08"},
        ClockReading{"RoundedIntoTheMinute", "2026-03-05 09:05:59.70", "03-05-2026", "09:06:00"},
        ClockReading{"HourNotWrapped", "2026-03-05 23:59:59.60", "03-05-2026", "24:00:00"},
        ClockReading{"LastCentury", "1999-03-05 09:05:07", "03-05-1999", "09:05:07"},
        ClockReading{"NewYear", "2000-01-01 00:00:00", "01-01-2000", "00:00:00"},
        ClockReading{"YearsEnd", "2026-12-31 23:59:59.20", "12-31-2026", "23:59:59"}),
    caseName<ClockReading>);

/// Values in range that name no option: nothing runs, the menu is drawn again.
class NoOption : public MenuTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NoOption, DrawsTheMenuAgain) {
    program_->send(std::string(GetParam()) + "\r");
    ASSERT_TRUE(program_->waitFor(
        [](const Screen& s) {
            return s.blank(kPromptRow, kEntryColumn, 80) && s.blank(19, 1, 80) &&
                   s.cursorVisible() && s.cursorRow() == kPromptRow &&
                   s.cursorColumn() == kEntryColumn;
        },
        "the menu drawn again"));
    EXPECT_TRUE(screen().shows(kPromptRow, 25, kMenuPrompt)) << screen().dump();
    EXPECT_TRUE(screen().shows(12, 23, "1  Print Barcodes Using Scanner")) << screen().dump();
    EXPECT_TRUE(screen().blank(20, 1, 80)) << screen().dump();
    EXPECT_EQ(screen().bellCount(), 0);
    // Entry 4 leaves the program with status 0, which also proves that the redrawn prompt still
    // takes entries.
    program_->send("4\r");
    EXPECT_EQ(program_->waitForExit(), ExitStatus::exited(0));
}

// 2.00001 and 3.99999 lie right beside whole numbers: an entry must not be rounded to an option.
// Taken as 4, 3.99999 would end the program instead of drawing the menu again.
INSTANTIATE_TEST_SUITE_P(Entries, NoOption,
                         ::testing::Values("2.5", "1.5", "3.9", "2.00001", "3.99999"));

/// The terminal types a station may have: the menu is drawn the same, and
/// each terminal's own Home key is the Home of the line editor.
struct TerminalType {
    const char* name;
    const char* term;
    std::string_view home;

    friend void PrintTo(const TerminalType& row, std::ostream* out) { *out << row.name; }
};

class TerminalTypes : public ::testing::TestWithParam<TerminalType> {};

TEST_P(TerminalTypes, DrawTheMenuAndDecodeTheirKeys) {
    ProcessOptions options = kelvaneOptions();
    options.environment.emplace_back("TERM", GetParam().term);
    PtyProcess program(options);
    ASSERT_TRUE(program.waitForCursor(kPromptRow, kEntryColumn));
    EXPECT_TRUE(rowsBlankExcept(program.screen(), {1, 2, 3, 9, 10, 12, 13, 14, kPromptRow}));
    EXPECT_TRUE(program.screen().shows(12, 23, "1  Print Barcodes Using Scanner"))
        << program.screen().dump();
    // The 9 is there to be overwritten. Home puts the cursor back on it, 4 replaces it and Enter
    // enters "4", which ends the program with status 0. If Home were not decoded, the 4 would land
    // behind the 9 and the entry would not be 4. The blank expected after the 4 shows that it
    // replaced the 9 and did not push it along.
    program.send("9");
    ASSERT_TRUE(program.waitForText(kPromptRow, kEntryColumn, "9"));
    program.send(GetParam().home);
    program.send("4\r");
    EXPECT_EQ(program.waitForExit(), ExitStatus::exited(0));
    EXPECT_TRUE(program.screen().shows(kPromptRow, 25, kMenuPrompt + "4 "))
        << program.screen().dump();
    EXPECT_EQ(program.screen().bellCount(), 0);
}

// xterm-256color appears twice because both of its Home sequences have to work under the same
// TERM.
INSTANTIATE_TEST_SUITE_P(Types, TerminalTypes,
                         ::testing::Values(TerminalType{"Xterm", "xterm-256color", keys::Home},
                                           TerminalType{"XtermApplicationHome", "xterm-256color",
                                                        "\x1bOH"},
                                           TerminalType{"LinuxConsole", "linux", "\x1b[1~"},
                                           TerminalType{"Screen", "screen", "\x1b[1~"},
                                           TerminalType{"Vt100", "vt100", "\x1bOH"}),
                         caseName<TerminalType>);

/// A terminal larger than the screen: the 25 by 80 cells stand at its top
/// left, and scrolling the text area moves nothing outside them.
struct TerminalSize {
    const char* name;
    int rows;
    int columns;

    friend void PrintTo(const TerminalSize& row, std::ostream* out) { *out << row.name; }
};

class LargerTerminal : public ::testing::TestWithParam<TerminalSize> {};

TEST_P(LargerTerminal, KeepsTheScreenAtTheTopLeft) {
    ProcessOptions options = kelvaneOptions();
    options.rows = GetParam().rows;
    options.columns = GetParam().columns;
    PtyProcess program(options);
    ASSERT_TRUE(program.waitForCursor(kPromptRow, kEntryColumn));
    EXPECT_TRUE(program.screen().shows(2, 29, "||||| Kelvane |||||")) << program.screen().dump();
    program.send(keys::CtrlT);
    ASSERT_TRUE(program.waitForText(25, 73, "10"));
    // Each rejected entry puts the next prompt three rows lower: 18, 21, 24, then 27. The text
    // area ends at row 24, so the last answer scrolls it up by three, which takes "ghi" from row
    // 24 to 21 and the menu heading from row 9 to 6.
    for (const char* entry : {"abc", "def", "ghi"}) program.send(std::string(entry) + "\r");
    // Three rejections: the third entry's answer ends with the prompt on row 24.
    ASSERT_TRUE(program.waitFor(
        [](const Screen& s) {
            // The prompt is 29 characters long. Started at column 1 it leaves the cursor at column
            // 30, just as from column 25 it leaves it at 54.
            return s.shows(21, 1, kMenuPrompt + "ghi") && s.shows(24, 1, kMenuPrompt) &&
                   s.cursorVisible() && s.cursorRow() == 24 && s.cursorColumn() == 30;
        },
        "the third answer"));
    const Screen& screen = program.screen();
    EXPECT_TRUE(screen.shows(6, 30, "    Main Menu")) << screen.dump();
    // Row 25 does not take part in the scrolling, so what Ctrl-T put there must still be in place.
    EXPECT_TRUE(screen.shows(25, 65, "9")) << screen.dump();
    for (int row = 1; row <= screen.rows(); ++row) {
        // Beside the 25 screen rows only the columns from 81 on must be blank; the rows below them
        // must be blank from column 1.
        const int from = row <= 25 ? 81 : 1;
        EXPECT_TRUE(screen.blank(row, from, screen.columns())) << "row " << row << "\n"
                                                               << screen.dump();
    }
    program.send("4\r");
    EXPECT_EQ(program.waitForExit(), ExitStatus::exited(0));
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargerTerminal,
                         ::testing::Values(TerminalSize{"Rows30Columns100", 30, 100},
                                           TerminalSize{"Rows50Columns132", 50, 132}),
                         caseName<TerminalSize>);

}  // namespace
}  // namespace kelvane::e2e
