// The program's spine as the operator meets it: the title screen, the main
// menu with its header line, and the option prompt with its range check, its
// "Redo from start" and the editing keys that matter at the menu.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/case_name.h"
#include "e2e/kelvane_run.h"
#include "e2e/keys.h"
#include "e2e/pty_process.h"

namespace kelvane::e2e {
namespace {

/// A text of the layout and where it stands.
struct Placed {
    int row;
    int column;
    std::string text;
};

/// Lines whose wording is free but whose place and length are fixed.
struct Credit {
    int row;
    int column;
    int length;
};

constexpr int kPromptRow = 18;
constexpr int kEntryColumn = 54;
const std::string kPrompt = "Please Select Desired Option ";
const std::string kRangeMessage = "Oprtion Out of Range, Please Reenter";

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

/// A run of the program that has reached the option prompt.
class MenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        program_ = std::make_unique<PtyProcess>(kelvaneOptions());
        ASSERT_TRUE(program_->waitForText(kPromptRow, 25, kPrompt));
        ASSERT_TRUE(program_->waitForCursor(kPromptRow, kEntryColumn));
    }

    /// Types `keys`, then a 7 as a marker: once the 7 shows at `markerRow`,
    /// `markerColumn`, every key before it has been handled.
    ::testing::AssertionResult typeThenMark(std::string_view keys, int markerRow,
                                            int markerColumn) {
        program_->send(keys);
        program_->send("7");
        return program_->waitForText(markerRow, markerColumn, "7");
    }

    const Screen& screen() const { return program_->screen(); }

    std::unique_ptr<PtyProcess> program_;
};

TEST(TitleScreen, ShowsItsLinesAtColumn28WhileItPauses) {
    // A long pause keeps the title up; SIGTERM then ends the pause.
    PtyProcess program(kelvaneOptions({}, 600000));
    ASSERT_TRUE(program.waitForText(8, 28, "||||| Kelvane |||||"));
    ASSERT_TRUE(program.waitFor([](const Screen& s) { return !s.blank(16, 28, 47); },
                                "the third credit line"));
    const Screen& screen = program.screen();
    EXPECT_TRUE(showsPlaced(screen, {8, 28, "||||| Kelvane |||||"}));
    EXPECT_TRUE(showsPlaced(screen, {10, 28, "    Version 1.1    "}));
    for (const Credit& credit : {Credit{12, 28, 18}, Credit{14, 28, 19}, Credit{16, 28, 20}}) {
        EXPECT_TRUE(showsCredit(screen, credit));
    }
    EXPECT_TRUE(rowsBlankExcept(screen, {8, 10, 12, 14, 16}));
    EXPECT_FALSE(screen.cursorVisible());

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitForExit(), ExitStatus::exited(143));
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
        {kPromptRow, 25, kPrompt},
    };
    for (const Placed& line : lines) {
        EXPECT_TRUE(showsPlaced(screen(), line));
        EXPECT_TRUE(screen().blank(line.row, line.column + characterCount(line.text), 80))
            << "row " << line.row << "\n"
            << screen().dump();
    }
    EXPECT_TRUE(rowsBlankExcept(screen(), {1, 2, 3, 9, 10, 12, 13, 14, kPromptRow}));
    EXPECT_EQ(screen().cursorShape(), CursorShape::Underline);
    EXPECT_EQ(screen().bellCount(), 0);
}

/// The header line from the local clock: the date, 62 blanks, the time
/// rounded to the nearest second.
struct ClockReading {
    const char* name;
    const char* now;
    const char* date;
    const char* time;

    friend void PrintTo(const ClockReading& row, std::ostream* out) { *out << row.name; }
};

class HeaderLine : public ::testing::TestWithParam<ClockReading> {};

TEST_P(HeaderLine, FillsRowOneWithDateAndTime) {
    if (!fakeTimeLibrary()) GTEST_SKIP() << "libfaketime is not installed";
    ProcessOptions options = kelvaneOptions();
    options.environment = fakeTime(GetParam().now);
    PtyProcess program(options);
    ASSERT_TRUE(program.waitForCursor(kPromptRow, kEntryColumn));
    const Screen& screen = program.screen();
    EXPECT_EQ(screen.rowText(1),
              std::string(GetParam().date) + std::string(62, ' ') + GetParam().time);
    EXPECT_TRUE(screen.shows(2, 29, "||||| Kelvane |||||")) << screen.dump();
}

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

/// Entries that pass no range check: four bells, the message, a new entry
/// from column 52.
class OutOfRange : public MenuTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(OutOfRange, BeepsFourTimesAndAsksAgainFromColumn52) {
    program_->send(std::string(GetParam()) + "\r");
    ASSERT_TRUE(program_->waitForText(20, 23, kRangeMessage));
    ASSERT_TRUE(program_->waitForCursor(kPromptRow, 52));
    EXPECT_EQ(screen().bellCount(), 4);
    EXPECT_TRUE(screen().shows(kPromptRow, 25, kPrompt.substr(0, 27))) << screen().dump();
    EXPECT_TRUE(screen().blank(kPromptRow, 52, 54)) << screen().dump();
    EXPECT_TRUE(screen().blank(20, 1, 22)) << screen().dump();
    EXPECT_EQ(screen().cursorShape(), CursorShape::Underline);

    // A valid entry typed from column 52 takes the message away again.
    program_->send("4\r");
    EXPECT_EQ(program_->waitForExit(), ExitStatus::exited(0));
    EXPECT_TRUE(screen().shows(kPromptRow, 52, "4")) << screen().dump();
    EXPECT_TRUE(screen().blank(20, 1, 80)) << screen().dump();
    EXPECT_EQ(screen().bellCount(), 4);
}

INSTANTIATE_TEST_SUITE_P(Entries, OutOfRange,
                         ::testing::Values("0", "5", "", "-1", "4.01", "&H10"));

TEST_F(MenuTest, EveryOutOfRangeEntryIsAnsweredAgain) {
    program_->send("9\r");
    ASSERT_TRUE(program_->waitForCursor(kPromptRow, 52));
    program_->send("-3\r");
    // The second entry's "-3" from column 52 is blanked down to column 54
    // before the third entry waits there.
    ASSERT_TRUE(program_->waitFor(
        [](const Screen& s) {
            return s.bellCount() == 8 && s.blank(kPromptRow, 52, 54) && s.cursorVisible() &&
                   s.cursorRow() == kPromptRow && s.cursorColumn() == 52;
        },
        "eight bells and the entry blanked"));
    EXPECT_TRUE(screen().shows(20, 23, kRangeMessage)) << screen().dump();
}

/// Entries that do not convert: the rejection lines and the prompt again,
/// with no bell.
struct Rejection {
    const char* entry;
    const char* message;  ///< nullptr: "Redo from start" alone
};

class NotANumber : public MenuTest, public ::testing::WithParamInterface<Rejection> {};

TEST_P(NotANumber, RedoFromStartAndThePromptBelow) {
    const Rejection& rejection = GetParam();
    program_->send(std::string(rejection.entry) + "\r");
    const int redoRow = rejection.message == nullptr ? 20 : 21;
    ASSERT_TRUE(program_->waitForText(redoRow, 1, "Redo from start"));
    ASSERT_TRUE(program_->waitForText(redoRow + 1, 1, kPrompt));
    ASSERT_TRUE(program_->waitForCursor(redoRow + 1, 30));
    EXPECT_TRUE(screen().blank(19, 1, 80)) << screen().dump();
    if (rejection.message != nullptr) {
        EXPECT_TRUE(screen().shows(20, 1, rejection.message)) << screen().dump();
        EXPECT_TRUE(screen().blank(20, characterCount(rejection.message) + 1, 80));
    }
    EXPECT_TRUE(screen().blank(redoRow, 16, 80)) << screen().dump();
    // The rejected entry stays where it was typed.
    EXPECT_TRUE(screen().shows(kPromptRow, kEntryColumn, rejection.entry)) << screen().dump();
    EXPECT_EQ(screen().bellCount(), 0);

    program_->send("3\r");
    EXPECT_TRUE(program_->waitForText(8, 29, "Thank You For Using"));
}

INSTANTIATE_TEST_SUITE_P(Entries, NotANumber,
                         ::testing::Values(Rejection{"abc", nullptr}, Rejection{"12abc", nullptr},
                                           Rejection{"1,000", nullptr},
                                           Rejection{"7.5%", "Type mismatch"},
                                           Rejection{"1E39", "Overflow"}));

TEST_F(MenuTest, RedoFromStartAfterAnOutOfRangeEntryUsesTheEmptyPrompt) {
    program_->send("5\r");
    ASSERT_TRUE(program_->waitForCursor(kPromptRow, 52));
    program_->send("x\r");
    ASSERT_TRUE(program_->waitForText(20, 1, "Redo from start"));
    // The empty prompt: the entry starts at column 1 of row 21.
    ASSERT_TRUE(program_->waitForCursor(21, 1));
    EXPECT_EQ(screen().bellCount(), 4);
    // "Redo from start" overwrote the start of the row only.
    EXPECT_TRUE(screen().shows(20, 23, kRangeMessage)) << screen().dump();
    program_->send("4\r");
    EXPECT_EQ(program_->waitForExit(), ExitStatus::exited(0));
    // The range message is blanked from column 23; "Redo from start" stays.
    EXPECT_TRUE(screen().shows(20, 1, "Redo from start")) << screen().dump();
    EXPECT_TRUE(screen().blank(20, 16, 80)) << screen().dump();
}

TEST_F(MenuTest, CtrlTShowsAndHidesTheFunctionKeyLine) {
    program_->send(keys::CtrlT);
    ASSERT_TRUE(program_->waitForText(25, 73, "10"));
    std::string keyLine(80, ' ');
    for (int key = 1; key <= 9; ++key)
        keyLine[static_cast<std::size_t>(8 * key - 8)] = char('0' + key);
    keyLine.replace(72, 2, "10");
    EXPECT_EQ(screen().rowText(25), keyLine);
    EXPECT_TRUE(screen().cursorVisible());
    EXPECT_EQ(screen().cursorRow(), kPromptRow);
    EXPECT_EQ(screen().cursorColumn(), kEntryColumn);

    program_->send(keys::CtrlT);
    ASSERT_TRUE(program_->waitFor([](const Screen& s) { return s.blank(25, 1, 80); },
                                  "row 25 blank again"));
    EXPECT_TRUE(program_->waitForCursor(kPromptRow, kEntryColumn));
    EXPECT_EQ(screen().bellCount(), 0);
}

TEST_F(MenuTest, TheFunctionKeyLineOutlivesTheEntryAndComesBackWithTheMenu) {
    program_->send(keys::CtrlT);
    ASSERT_TRUE(program_->waitForText(25, 73, "10"));
    // 2.5 is in range but no option: the menu is drawn again.
    program_->send("2.5\r");
    ASSERT_TRUE(program_->waitFor(
        [](const Screen& s) { return s.blank(kPromptRow, kEntryColumn, 56) && s.cursorVisible(); },
        "the menu drawn again"));
    EXPECT_TRUE(screen().shows(25, 1, "1")) << screen().dump();
    EXPECT_TRUE(screen().shows(25, 73, "10")) << screen().dump();
    EXPECT_TRUE(screen().shows(kPromptRow, 25, kPrompt)) << screen().dump();
}

/// The two keys that switch insert mode: the cursor's shape tells the mode.
class InsertKey : public MenuTest, public ::testing::WithParamInterface<std::string_view> {};

TEST_P(InsertKey, TogglesTheCursorBetweenUnderlineAndBlock) {
    program_->send(GetParam());
    ASSERT_TRUE(program_->waitFor(
        [](const Screen& s) { return s.cursorVisible() && s.cursorShape() == CursorShape::Block; },
        "a block cursor"));
    EXPECT_EQ(screen().cursorRow(), kPromptRow);
    EXPECT_EQ(screen().cursorColumn(), kEntryColumn);
    program_->send(GetParam());
    EXPECT_TRUE(program_->waitFor(
        [](const Screen& s) {
            return s.cursorVisible() && s.cursorShape() == CursorShape::Underline;
        },
        "an underline cursor again"));
    EXPECT_EQ(screen().bellCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, InsertKey, ::testing::Values(keys::Insert, "\x12"));

/// Keys without a function at the prompt: refused ones beep once, ignored
/// ones do nothing; neither changes the entry.
struct IdleKey {
    const char* name;
    std::string_view bytes;
    int bells;

    friend void PrintTo(const IdleKey& row, std::ostream* out) { *out << row.name; }
};

class KeyWithoutFunction : public MenuTest, public ::testing::WithParamInterface<IdleKey> {};

TEST_P(KeyWithoutFunction, BeepsOrIsIgnoredAndLeavesTheEntryAlone) {
    ASSERT_TRUE(typeThenMark(GetParam().bytes, kPromptRow, kEntryColumn));
    EXPECT_EQ(screen().bellCount(), GetParam().bells);
    EXPECT_TRUE(screen().blank(kPromptRow, kEntryColumn + 1, 80)) << screen().dump();
    EXPECT_TRUE(screen().blank(17, 1, 80)) << screen().dump();
    EXPECT_TRUE(screen().blank(19, 1, 80)) << screen().dump();
    EXPECT_TRUE(program_->waitForCursor(kPromptRow, kEntryColumn + 1));
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyWithoutFunction,
                         ::testing::Values(IdleKey{"Up", keys::Up, 1},
                                           IdleKey{"Down", keys::Down, 1},
                                           IdleKey{"PageUp", keys::PageUp, 1},
                                           IdleKey{"CtrlG", "\x07", 1}, IdleKey{"CtrlL", "\x0c", 1},
                                           IdleKey{"F1", keys::F1, 0}, IdleKey{"F12", keys::F12, 0},
                                           IdleKey{"UpThenF2", "\x1b[A\x1bOQ", 1}),
                         caseName<IdleKey>);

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
    EXPECT_TRUE(screen().shows(kPromptRow, 25, kPrompt)) << screen().dump();
    EXPECT_TRUE(screen().shows(12, 23, "1  Print Barcodes Using Scanner")) << screen().dump();
    EXPECT_TRUE(screen().blank(20, 1, 80)) << screen().dump();
    EXPECT_EQ(screen().bellCount(), 0);
    program_->send("4\r");
    EXPECT_EQ(program_->waitForExit(), ExitStatus::exited(0));
}

INSTANTIATE_TEST_SUITE_P(Entries, NoOption,
                         ::testing::Values("2.5", "1.5", "3.9", "2.00001", "3.99999"));

/// Editing at the option prompt: the entry the editor leaves is the one that
/// is read.
struct Editing {
    const char* name;
    std::string keys;   ///< typed before Enter
    std::string shown;  ///< the row from column 54 on after Enter
    bool inRange;       ///< the entry reads as 4; otherwise it is out of range

    friend void PrintTo(const Editing& row, std::ostream* out) { *out << row.name; }
};

std::string join(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (const auto part : parts) out += part;
    return out;
}

class EditedEntry : public MenuTest, public ::testing::WithParamInterface<Editing> {};

TEST_P(EditedEntry, IsTheOneThatIsRead) {
    const Editing& c = GetParam();
    program_->send(c.keys);
    program_->send("\r");
    // An out-of-range entry loses its first character to the blanks at 52 to 54.
    int firstColumn = kEntryColumn + 1;
    if (c.inRange) {
        EXPECT_EQ(program_->waitForExit(), ExitStatus::exited(0));
        EXPECT_EQ(screen().bellCount(), 0);
        firstColumn = kEntryColumn;
    } else {
        ASSERT_TRUE(program_->waitForText(20, 23, kRangeMessage));
    }
    EXPECT_TRUE(
        screen().shows(kPromptRow, firstColumn,
                       c.shown.substr(static_cast<std::size_t>(firstColumn - kEntryColumn))))
        << screen().dump();
    EXPECT_TRUE(screen().blank(kPromptRow, kEntryColumn + characterCount(c.shown), 80))
        << screen().dump();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EditedEntry,
    ::testing::Values(
        Editing{"TypedOver", join({"9", keys::Home, "4"}), "4", true},
        Editing{"DeleteAtThePosition", join({"35", keys::Home, "4", keys::Delete}), "4", true},
        Editing{"BackspaceKey", join({"3", keys::Backspace, "4"}), "4", true},
        Editing{"CtrlHAtPositionZeroDeletesTheFirst", join({"34", keys::Home, "\x08"}), "4", true},
        Editing{"CtrlUErasesTheEntry", join({"123", keys::CtrlU, "4"}), "4", true},
        Editing{"CtrlEDeletesToTheEnd", join({"412", keys::Left, keys::Left, "\x05"}), "4", true},
        Editing{"TabAddsBlanksToTheNextStop", join({"4", keys::Tab}), "4", true},
        Editing{"RightAtTheEndAddsABlank", join({"4", keys::Right, keys::Right}), "4", true},
        Editing{"CtrlJDoesNothing", join({"4", "\n"}), "4", true},
        Editing{"InsertModeInserts", join({"1", keys::Home, keys::Insert, "4"}), "41", false},
        Editing{"HomeEndsInsertMode", join({"1", keys::Insert, keys::Home, "4"}), "4", true},
        Editing{"EnterInsideTheEntryReadsAllOfIt", join({"41", keys::Left}), "41", false}),
    caseName<Editing>);

TEST_F(MenuTest, EscapeBlanksOnlyThePositionsOfTheEntry) {
    program_->send("123");
    ASSERT_TRUE(program_->waitForText(kPromptRow, kEntryColumn, "123"));
    // Alone, so that the terminal's Esc is not read as the start of a sequence.
    program_->send(keys::Escape);
    ASSERT_TRUE(program_->waitFor(
        [](const Screen& s) {
            return s.blank(kPromptRow, kEntryColumn, 80) && s.cursorColumn() == kEntryColumn;
        },
        "the entry erased"));
    EXPECT_TRUE(screen().shows(kPromptRow, 25, kPrompt)) << screen().dump();
    program_->send("4\r");
    EXPECT_EQ(program_->waitForExit(), ExitStatus::exited(0));
    EXPECT_EQ(screen().bellCount(), 0);
}

TEST_F(MenuTest, ControlCharactersOfTheEntryAreShownAsTheirGlyphs) {
    // Ctrl-A, -D, -O, -P, -Q, -S, -V, -W, -X, -Y, -Z give characters; none of
    // them may act on the terminal (shift out, flow control, literal next).
    program_->send(
        "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a"
        "ab");
    const std::string glyphs =
        "\u263A\u2666\u263C\u25BA\u25C4\u203C\u25AC\u21A8\u2191\u2193\u2192ab";
    ASSERT_TRUE(program_->waitForText(kPromptRow, kEntryColumn, glyphs));
    EXPECT_TRUE(program_->waitForCursor(kPromptRow, kEntryColumn + 13));
    EXPECT_EQ(screen().bellCount(), 0);
    program_->send("\r");
    ASSERT_TRUE(program_->waitForText(20, 1, "Redo from start"));
    EXPECT_TRUE(screen().shows(kPromptRow, 25, kPrompt + glyphs)) << screen().dump();
}

/// An entry that reaches column 80: the cursor never rests after it, and the
/// line end after Enter is made from the row the editing position is on.
struct LongEntry {
    const char* name;
    int length;
    int cursorRow;
    int cursorColumn;
    int redoRow;

    friend void PrintTo(const LongEntry& row, std::ostream* out) { *out << row.name; }
};

class LongEntryAtThePrompt : public MenuTest, public ::testing::WithParamInterface<LongEntry> {};

TEST_P(LongEntryAtThePrompt, WrapsAtColumn80) {
    const LongEntry& c = GetParam();
    program_->send(std::string(static_cast<std::size_t>(c.length), 'x'));
    ASSERT_TRUE(program_->waitForCursor(c.cursorRow, c.cursorColumn));
    const int onFirstRow = std::min(c.length, 27);
    EXPECT_TRUE(screen().shows(kPromptRow, kEntryColumn,
                               std::string(static_cast<std::size_t>(onFirstRow), 'x')))
        << screen().dump();
    EXPECT_TRUE(
        screen().shows(19, 1, std::string(static_cast<std::size_t>(c.length - onFirstRow), 'x')));
    program_->send("\r");
    ASSERT_TRUE(program_->waitForText(c.redoRow, 1, "Redo from start"));
    ASSERT_TRUE(program_->waitForCursor(c.redoRow + 1, 30));
    EXPECT_TRUE(screen().blank(c.redoRow - 1, 1, 80)) << screen().dump();
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongEntryAtThePrompt,
                         ::testing::Values(LongEntry{"EndsInColumn79", 26, 18, 80, 20},
                                           LongEntry{"FillsTheRow", 27, 19, 1, 21},
                                           LongEntry{"GoesOnToTheNextRow", 30, 19, 4, 21}),
                         caseName<LongEntry>);

TEST_F(MenuTest, RejectionsAtTheBottomScrollTheTextAreaButNotRow25) {
    program_->send(keys::CtrlT);
    ASSERT_TRUE(program_->waitForText(25, 73, "10"));
    // Each rejection puts the prompt three rows lower; the third scrolls
    // rows 1 to 24 up by three.
    struct Round {
        const char* entry;
        int entryRow;  ///< where the rejected entry stands once it is answered
        int promptColumn;
        int promptRow;  ///< where the prompt is asked again
    };
    for (const Round& round :
         {Round{"abc", 18, 25, 21}, Round{"def", 21, 1, 24}, Round{"ghi", 21, 1, 24}}) {
        program_->send(std::string(round.entry) + "\r");
        ASSERT_TRUE(program_->waitFor(
            [&](const Screen& s) {
                return s.shows(round.entryRow, round.promptColumn, kPrompt + round.entry) &&
                       s.shows(round.promptRow, 1, kPrompt) && s.blank(round.promptRow, 30, 80) &&
                       s.cursorVisible() && s.cursorRow() == round.promptRow &&
                       s.cursorColumn() == 30;
            },
            std::string("the answer to ") + round.entry));
    }
    const Placed afterScrolling[] = {
        {6, 30, "    Main Menu"},
        {7, 30, "    ---------"},
        {9, 23, "1  Print Barcodes Using Scanner"},
        {10, 23, "2  Print Barcodes Using Keyboard"},
        {11, 23, "3  Exit Program"},
        {15, 25, kPrompt + "abc"},
        {17, 1, "Redo from start"},
        {18, 1, kPrompt + "def"},
        {20, 1, "Redo from start"},
        {21, 1, kPrompt + "ghi"},
        {23, 1, "Redo from start"},
        {24, 1, kPrompt},
    };
    for (const Placed& line : afterScrolling) EXPECT_TRUE(showsPlaced(screen(), line));
    EXPECT_TRUE(rowsBlankExcept(screen(), {6, 7, 9, 10, 11, 15, 17, 18, 20, 21, 23, 24, 25}));
    EXPECT_TRUE(screen().shows(25, 1, "1       2")) << screen().dump();
    EXPECT_TRUE(screen().shows(25, 73, "10")) << screen().dump();
    EXPECT_EQ(screen().bellCount(), 0);
}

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
    program.send("9");
    ASSERT_TRUE(program.waitForText(kPromptRow, kEntryColumn, "9"));
    program.send(GetParam().home);
    program.send("4\r");
    EXPECT_EQ(program.waitForExit(), ExitStatus::exited(0));
    EXPECT_TRUE(program.screen().shows(kPromptRow, 25, kPrompt + "4 ")) << program.screen().dump();
    EXPECT_EQ(program.screen().bellCount(), 0);
}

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
    for (const char* entry : {"abc", "def", "ghi"}) program.send(std::string(entry) + "\r");
    // Three rejections: the third entry's answer ends with the prompt on row 24.
    ASSERT_TRUE(program.waitFor(
        [](const Screen& s) {
            return s.shows(21, 1, kPrompt + "ghi") && s.shows(24, 1, kPrompt) &&
                   s.cursorVisible() && s.cursorRow() == 24 && s.cursorColumn() == 30;
        },
        "the third answer"));
    const Screen& screen = program.screen();
    EXPECT_TRUE(screen.shows(6, 30, "    Main Menu")) << screen.dump();
    EXPECT_TRUE(screen.shows(25, 65, "9")) << screen.dump();
    for (int row = 1; row <= screen.rows(); ++row) {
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
