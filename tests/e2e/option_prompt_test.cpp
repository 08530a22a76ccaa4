// The option prompt of the main menu: its range check, "Redo from start",
// the editing keys, the function-key line and how a long entry wraps and
// scrolls, all on the real terminal.

#include <gtest/gtest.h>

#include <algorithm>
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

/// Entries that pass no range check: four bells, the message, a new entry
/// from column 52.
class OutOfRange : public MenuTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(OutOfRange, BeepsFourTimesAndAsksAgainFromColumn52) {
    program_->send(std::string(GetParam()) + "\r");
    ASSERT_TRUE(program_->waitForText(20, 23, kRangeMessage));
    ASSERT_TRUE(program_->waitForCursor(kPromptRow, 52));
    EXPECT_EQ(screen().bellCount(), 4);
    EXPECT_TRUE(screen().shows(kPromptRow, 25, kMenuPrompt.substr(0, 27))) << screen().dump();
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
    ASSERT_TRUE(program_->waitForText(redoRow + 1, 1, kMenuPrompt));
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
    EXPECT_TRUE(screen().shows(kPromptRow, 25, kMenuPrompt)) << screen().dump();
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

/// Editing at the option prompt: the entry the editor leaves is the one that
/// is read.
struct Editing {
    const char* name;
    std::string keys;   ///< typed before Enter
    std::string shown;  ///< the row from column 54 on after Enter
    bool inRange;       ///< the entry reads as 4; otherwise it is out of range

    friend void PrintTo(const Editing& row, std::ostream* out) { *out << row.name; }
};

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
    EXPECT_TRUE(screen().shows(kPromptRow, 25, kMenuPrompt)) << screen().dump();
    program_->send("4\r");
    EXPECT_EQ(program_->waitForExit(), ExitStatus::exited(0));
    EXPECT_EQ(screen().bellCount(), 0);
}

TEST_F(MenuTest, ControlCharactersOfTheEntryAreShownAsTheirGlyphs) {
    // Ctrl-A, -D, -O, -P, -Q, -S, -V, -W, -X, -Y, -Z give characters; none of
    // them may act on the terminal (shift out, flow control, literal next).
    program_->send(join({"\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a", "ab"}));
    const std::string glyphs =
        "\u263A\u2666\u263C\u25BA\u25C4\u203C\u25AC\u21A8\u2191\u2193\u2192ab";
    ASSERT_TRUE(program_->waitForText(kPromptRow, kEntryColumn, glyphs));
    EXPECT_TRUE(program_->waitForCursor(kPromptRow, kEntryColumn + 13));
    EXPECT_EQ(screen().bellCount(), 0);
    program_->send("\r");
    ASSERT_TRUE(program_->waitForText(20, 1, "Redo from start"));
    EXPECT_TRUE(screen().shows(kPromptRow, 25, kMenuPrompt + glyphs)) << screen().dump();
}

TEST(AsciiLocale, ControlCharactersOfTheEntryShowAsOneStandInEach) {
    ProcessOptions options = kelvaneOptions();
    options.environment.emplace_back("LANG", "C");
    PtyProcess program(options);
    ASSERT_TRUE(program.waitForCursor(kPromptRow, kEntryColumn));
    EXPECT_TRUE(program.screen().shows(12, 23, "1  Print Barcodes Using Scanner"))
        << program.screen().dump();
    // Ctrl-N (shift out on a terminal) is End here; Ctrl-O (shift in) and
    // Ctrl-A are characters. None may change how the terminal shows what follows.
    program.send(join({"\x0e\x0f\x01", "ab"}));
    ASSERT_TRUE(program.waitForCursor(kPromptRow, kEntryColumn + 4));
    const Screen& screen = program.screen();
    EXPECT_TRUE(screen.shows(kPromptRow, kEntryColumn + 2, "ab")) << screen.dump();
    for (const int column : {kEntryColumn, kEntryColumn + 1}) {
        const std::string cell = screen.cell(kPromptRow, column);
        EXPECT_TRUE(cell.size() == 1 && cell[0] > ' ' && cell[0] < 127)
            << "column " << column << "\n"
            << screen.dump();
    }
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
                return s.shows(round.entryRow, round.promptColumn, kMenuPrompt + round.entry) &&
                       s.shows(round.promptRow, 1, kMenuPrompt) &&
                       s.blank(round.promptRow, 30, 80) && s.cursorVisible() &&
                       s.cursorRow() == round.promptRow && s.cursorColumn() == 30;
            },
            std::string("the answer to ") + round.entry));
    }
    const Placed afterScrolling[] = {
        {6, 30, "    Main Menu"},
        {7, 30, "    ---------"},
        {9, 23, "1  Print Barcodes Using Scanner"},
        {10, 23, "2  Print Barcodes Using Keyboard"},
        {11, 23, "3  Exit Program"},
        {15, 25, kMenuPrompt + "abc"},
        {17, 1, "Redo from start"},
        {18, 1, kMenuPrompt + "def"},
        {20, 1, "Redo from start"},
        {21, 1, kMenuPrompt + "ghi"},
        {23, 1, "Redo from start"},
        {24, 1, kMenuPrompt},
    };
    for (const Placed& line : afterScrolling) EXPECT_TRUE(showsPlaced(screen(), line));
    EXPECT_TRUE(rowsBlankExcept(screen(), {6, 7, 9, 10, 11, 15, 17, 18, 20, 21, 23, 24, 25}));
    EXPECT_TRUE(screen().shows(25, 1, "1       2")) << screen().dump();
    EXPECT_TRUE(screen().shows(25, 73, "10")) << screen().dump();
    EXPECT_EQ(screen().bellCount(), 0);
}

}  // namespace
}  // namespace kelvane::e2e
