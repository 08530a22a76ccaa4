/*
 * Drives a TextScreen with scripted calls and compares its image of 25 rows by 80 columns, its
 * cursor and what reaches a recording display with expected values. Most tests fill the rows with
 * known letters, place the cursor, run one operation and check the cells that change as well as
 * those that must stay. Three edges recur: column 81, where a full row waits for its wrap; row 24,
 * where the text area scrolls; and row 25, which that scrolling leaves alone. The last tests
 * follow the plain record, a text log kept apart from the cells. Rows and columns count from 1.
 */
#include "devices/text_screen.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <set>
#include <source_location>
#include <string>
#include <vector>

#include "devices/program_end_requests.h"
#include "fakes/fake_clock.h"
#include "fakes/recording_display.h"

namespace kelvane {
namespace {

const std::string kBlankRow(80, ' ');

// The row of the function keys: ten blocks of 8 columns, the key numbers only.
const std::string kFunctionKeyRow =
    "1       2       3       4       5       6       7       8       9       10      ";

// Row 1 gives 'A' and row 25 gives 'Y', so each row has its own letter and a shifted or
// overwritten row shows up in a comparison.
std::string filledRow(int row) { return std::string(80, static_cast<char>('A' + row - 1)); }

class TextScreenTest : public ::testing::Test {
  protected:
    // Tests start from blank cells with the cursor at (1, 1). A clear before any output adds
    // nothing to the record and presents nothing, so tests can still expect both to be empty.
    TextScreenTest() { screen.clearScreen(); }

    std::string row(int r) const { return rowText(screen.image(), r); }
    std::uint8_t cell(int r, int c) const { return screen.image().at(r, c); }

    /// `length` cells in reading order from (r, c), continuing on the next rows.
    std::string readingOrder(int r, int c, int length) const {
        std::string text;
        for (int i = 0; i < length; ++i) {
            text.push_back(static_cast<char>(cell(r, c)));
            // Column 80 is followed by column 1 of the next row. The start cell is read before
            // this check, so callers pass the cell where the text lands, not a cursor at column
            // 81.
            if (++c > 80) {
                c = 1;
                ++r;
            }
        }
        return text;
    }

    /// Row r all of letter 'A' + r - 1, without touching the plain record.
    void fillAllRows() {
        // After 80 glyphs the cursor rests at column 81, so each row is addressed afresh. Callers
        // set the cursor again afterwards.
        for (int r = 1; r <= 25; ++r) {
            screen.placeCursor(r, 1);
            for (const char c : filledRow(r)) screen.putGlyph(static_cast<std::uint8_t>(c));
        }
    }

    void fillRow(int r, char c) {
        screen.placeCursor(r, 1);
        for (int i = 0; i < 80; ++i) screen.putGlyph(static_cast<std::uint8_t>(c));
    }

    void expectCursor(int r, int c) const {
        EXPECT_EQ(screen.row(), r);
        EXPECT_EQ(screen.column(), c);
    }

    // The display and the clock stand before the screen because members are constructed in
    // declaration order and the screen is built from both.
    RecordingDisplay display;
    FakeClock clock;
    TextScreen screen{display, clock};
};

// The letters start over after 'z'. The text holds no blanks, so a test can count written cells by
// looking for non-blank ones.
std::string letters(int length) {
    std::string text;
    for (int i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + i % 26));
    return text;
}

// --- Clearing ---------------------------------------------------------------

TEST_F(TextScreenTest, ClearScreenBlanksAllRowsAndHomesTheCursor) {
    fillAllRows();
    screen.placeCursor(20, 40);
    screen.clearScreen();
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(r), kBlankRow) << "row " << r;
    expectCursor(1, 1);

    // With the function-key line on, a clear blanks only rows 1 to 24, and row 25 must end up
    // holding the key numbers.
    screen.toggleFunctionKeyLine();
    fillAllRows();
    screen.clearScreen();
    for (int r = 1; r <= 24; ++r) EXPECT_EQ(row(r), kBlankRow) << "row " << r;
    EXPECT_EQ(row(25), kFunctionKeyRow);
    expectCursor(1, 1);
}

TEST_F(TextScreenTest, ControlCodeTwelveClearsLikeClearScreen) {
    fillAllRows();
    screen.placeCursor(9, 9);
    // The literal is split because C is a hexadecimal digit and would otherwise be read as part of
    // the escape. The clear wipes A and B, then C lands on (1, 1).
    screen.writeText(
        "AB\x0C"
        "C",
        false);
    EXPECT_EQ(row(1), "C" + kBlankRow.substr(1));
    for (int r = 2; r <= 25; ++r) EXPECT_EQ(row(r), kBlankRow) << "row " << r;
    expectCursor(1, 2);
}

// --- Rows and the line end ----------------------------------------------------

TEST_F(TextScreenTest, HeaderLineFillsRowOneExactly) {
    // The pieces take 10 + 62 + 8 = 80 cells. The time starts at column 73 and just fits, so its
    // line end moves down one row, not two.
    screen.moveCursor(1, 1);
    screen.writeText("12-22-2026", false);
    screen.writeBlanks(62);
    screen.writeText("11:42:17", true);
    EXPECT_EQ(row(1), "12-22-2026" + std::string(62, ' ') + "11:42:17");
    EXPECT_EQ(row(2), kBlankRow);
    expectCursor(2, 1);
}

// A full row leaves its wrap pending at column 81. Wrapping at once would make a following line
// end skip a row, and would scroll the screen as soon as row 24 was full.
TEST_F(TextScreenTest, EightyCharactersLeaveTheCursorPastTheEndOfTheRow) {
    screen.moveCursor(5, 1);
    screen.writeText(letters(80), false);
    EXPECT_EQ(row(5), letters(80));
    expectCursor(5, 81);

    // One more character goes to column 1 of the next row.
    screen.putCharacter('!');
    EXPECT_EQ(cell(6, 1), '!');
    expectCursor(6, 2);

    // A line end instead moves to column 1 of the next row only.
    screen.moveCursor(10, 1);
    screen.writeText(letters(80), true);
    expectCursor(11, 1);
    EXPECT_EQ(row(11), kBlankRow);
}

// The start and end row of one line end. From row 25 the cursor goes back up to row 24 and the
// text area scrolls, just as it does from row 24.
struct LineEndCase {
    int fromRow;
    int toRow;
    bool scrolls;
};

class LineEndTest : public TextScreenTest, public ::testing::WithParamInterface<LineEndCase> {};

TEST_P(LineEndTest, MovesToColumnOneOfTheNextRowScrollingOnlyTheTextArea) {
    const LineEndCase c = GetParam();
    fillAllRows();
    screen.placeCursor(c.fromRow, 30);
    screen.endLine();
    expectCursor(c.toRow, 1);
    for (int r = 1; r <= 23; ++r) {
        // After a scroll, row r holds what was on row r + 1, so row 23 shows the letter of row 24.
        EXPECT_EQ(row(r), filledRow(c.scrolls ? r + 1 : r)) << "row " << r;
    }
    EXPECT_EQ(row(24), c.scrolls ? kBlankRow : filledRow(24));
    EXPECT_EQ(row(25), filledRow(25)) << "the bottom row never moves";
}

INSTANTIATE_TEST_SUITE_P(Rows, LineEndTest,
                         ::testing::Values(LineEndCase{1, 2, false}, LineEndCase{10, 11, false},
                                           LineEndCase{23, 24, false}, LineEndCase{24, 24, true},
                                           LineEndCase{25, 24, true}));

// The text has 81 characters. The first 80 fill row 24; the last one needs a line end, which
// scrolls the letters to row 23 and puts '!' on the emptied row.
TEST_F(TextScreenTest, WritingPastTheLastColumnOfRow24Scrolls) {
    fillAllRows();
    screen.moveCursor(24, 1);
    screen.writeText(letters(80) + "!", false);
    EXPECT_EQ(row(22), filledRow(23));
    EXPECT_EQ(row(23), letters(80));
    EXPECT_EQ(row(24), "!" + kBlankRow.substr(1));
    EXPECT_EQ(row(25), filledRow(25));
    expectCursor(24, 2);
}

// --- The fit rule ---------------------------------------------------------------

struct FitCase {
    int startColumn;  // 81: past the end of the row
    int length;
    int firstRow;  // where the first character lands, the text starting on row 5
    int firstColumn;
    int endRow;  // the cursor afterwards
    int endColumn;
};

// An item with too few cells left takes a line end first, unless it already starts at column 1.
// From column 40, 100 characters begin on row 6, fill it and put 20 on row 7, ending at column 21.
// From column 1 the same length begins on row 5.
class FitRuleTest : public TextScreenTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(FitRuleTest, AnItemThatDoesNotFitStartsOnTheNextRow) {
    const FitCase c = GetParam();
    // placeCursor is needed here because moveCursor rejects column 81, where one case starts.
    screen.placeCursor(5, c.startColumn);
    const std::string text = letters(c.length);
    screen.writeText(text, false);
    EXPECT_EQ(readingOrder(c.firstRow, c.firstColumn, c.length), text);
    expectCursor(c.endRow, c.endColumn);
    // Nothing but the text was written.
    int written = 0;
    for (int r = 1; r <= 25; ++r) {
        for (const char ch : row(r)) written += ch != ' ' ? 1 : 0;
    }
    EXPECT_EQ(written, c.length);
}

INSTANTIATE_TEST_SUITE_P(Items, FitRuleTest,
                         ::testing::Values(FitCase{75, 10, 6, 1, 6, 11},  // 6 cells left
                                           FitCase{1, 10, 5, 1, 5, 11},
                                           FitCase{1, 100, 5, 1, 6, 21},   // longer than a row
                                           FitCase{71, 10, 5, 71, 5, 81},  // fits exactly
                                           FitCase{72, 10, 6, 1, 6, 11},
                                           FitCase{75, 6, 5, 75, 5, 81}, FitCase{81, 1, 6, 1, 6, 2},
                                           FitCase{40, 100, 6, 1, 7, 21},
                                           FitCase{1, 160, 5, 1, 6, 81},
                                           FitCase{1, 255, 5, 1, 8, 16}));

// No characters means no wrap, so a cursor at column 81 stays there. With a line end, (5, 81) goes
// to row 6, not row 7: the pending wrap does not add a second line end.
TEST_F(TextScreenTest, AnEmptyItemChangesNothingAndWithALineEndGivesJustTheLineEnd) {
    const struct {
        int row;
        int column;
        int rowAfterLineEnd;
    } cases[] = {{5, 1, 6}, {5, 40, 6}, {5, 81, 6}, {24, 81, 24}, {25, 10, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column));
        fillAllRows();
        screen.placeCursor(c.row, c.column);
        const ScreenImage before = screen.image();
        screen.writeText("", false);
        EXPECT_EQ(screen.image(), before);

        screen.writeText("", true);
        expectCursor(c.rowAfterLineEnd, 1);
        // Only the line end: rows move when it scrolls, no cell is written.
        const int shift = c.row >= 24 ? 1 : 0;
        for (int r = 1; r <= 23; ++r) EXPECT_EQ(row(r), filledRow(r + shift)) << "row " << r;
        EXPECT_EQ(row(24), shift == 1 ? kBlankRow : filledRow(24));
        EXPECT_EQ(row(25), filledRow(25));
    }
}

// A number is placed as one item: a blank or minus sign, the digits and a trailing blank must fit
// together. 12 is 4 cells wide, so it fits at column 77 but not at 78. The exponent form is 14
// wide and finds only 11 cells from column 70.
TEST_F(TextScreenTest, NumbersObeyTheFitRuleWithTheirSignAndTrailingBlank) {
    const struct {
        float value;
        int column;
        bool lineEnd;
        int firstRow;
        int firstColumn;
        const char* text;
        int endRow;
        int endColumn;
    } cases[] = {
        {12.0f, 78, false, 6, 1, " 12 ", 6, 5},  // 3 cells left, 4 needed
        {12.0f, 77, false, 5, 77, " 12 ", 5, 81},
        {1.0f, 1, false, 5, 1, " 1 ", 5, 4},
        {-3.5f, 10, true, 5, 10, "-3.5 ", 6, 1},
        {12345678.0f, 70, false, 6, 1, " 1.234568E+07 ", 6, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        screen.clearScreen();
        screen.moveCursor(5, c.column);
        screen.writeNumber(c.value, c.lineEnd);
        EXPECT_EQ(
            rowText(screen.image(), c.firstRow)
                .substr(static_cast<std::size_t>(c.firstColumn - 1), std::string(c.text).size()),
            c.text);
        expectCursor(c.endRow, c.endColumn);
    }
}

// Writing a text whole and writing it character by character must agree on cells, cursor and
// record. Four of the five texts end exactly in column 80, so the line end is also compared with a
// wrap pending.
TEST(TextScreenCopy, FittingTextGivesTheSameScreenAsTheCharacterRule) {
    // Texts that fit on the rest of the row and hold no code below 32.
    const struct {
        int column;
        std::string text;
    } cases[] = {{1, letters(80)},
                 {30, "Scan Converter"},
                 {69, "\x7F\x80\xFF\xB0 ~ 12345"},
                 {79, "ab"},
                 {80, "z"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FakeClock clock;
        RecordingDisplay wholeDisplay;
        RecordingDisplay byCharacterDisplay;
        TextScreen whole(wholeDisplay, clock);
        TextScreen byCharacter(byCharacterDisplay, clock);
        for (TextScreen* screen : {&whole, &byCharacter}) {
            screen->clearScreen();
            screen->moveCursor(7, c.column);
        }
        whole.writeText(c.text, true);
        for (const char ch : c.text) byCharacter.putCharacter(static_cast<std::uint8_t>(ch));
        byCharacter.endLine();
        EXPECT_EQ(whole.image(), byCharacter.image());
        EXPECT_EQ(wholeDisplay.record(), byCharacterDisplay.record());
        EXPECT_EQ(wholeDisplay.record(), c.text + "\n");
    }
}

// --- Blanks -------------------------------------------------------------------

TEST_F(TextScreenTest, WriteBlanksWritesCountModulo80AndNothingForNoCount) {
    // The count is taken modulo 80, and a negative count writes nothing. 85 gives 5, 160 gives 0,
    // and INT_MAX, 2147483647, gives 47.
    const struct {
        int count;
        int blanks;
    } cases[] = {{3, 3},   {0, 0},   {80, 0},  {-5, 0},      {85, 5},      {1, 1},
                 {79, 79}, {160, 0}, {161, 1}, {INT_MIN, 0}, {INT_MAX, 47}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        fillRow(18, 'x');
        fillRow(19, 'y');
        // From column 52 there are 29 cells left. Blanks do not obey the fit rule but begin at the
        // cursor and run on: 79 of them take 29 cells here and 50 on row 19, ending at column 51.
        screen.moveCursor(18, 52);
        screen.writeBlanks(c.count);
        EXPECT_EQ(readingOrder(18, 52, c.blanks),
                  std::string(static_cast<std::size_t>(c.blanks), ' '));
        // The cell after the run keeps its content.
        const int after = 52 + c.blanks;
        EXPECT_NE(after > 80 ? cell(19, after - 80) : cell(18, after), ' ');
        expectCursor(after > 80 ? 19 : 18, after > 80 ? after - 80 : after);
    }
    EXPECT_EQ(display.record(), "") << "blanks are not part of the plain record";
}

// Three blanks fill columns 78 to 80. The fourth needs a new row, so row 24 moves up to row 23 and
// the last two blanks land in columns 1 and 2.
TEST_F(TextScreenTest, BlanksPastTheEndOfRow24Scroll) {
    fillAllRows();
    screen.moveCursor(24, 78);
    screen.writeBlanks(5);
    EXPECT_EQ(row(23), filledRow(24).substr(0, 77) + "   ");
    EXPECT_EQ(row(24), "  " + kBlankRow.substr(2));
    EXPECT_EQ(row(25), filledRow(25));
    expectCursor(24, 3);
}

// --- The character rule's control codes ------------------------------------------

TEST_F(TextScreenTest, EveryCodeOutsideTheControlTableIsShownAsItself) {
    // These are the codes that putCharacter acts on. Of all 256 codes only 7 rings, hence the
    // single bell at the end. The tab passes the check for a blank cell because it writes blanks.
    const std::set<int> controls = {7, 9, 10, 11, 12, 13, 28, 29, 30, 31};
    for (int code = 0; code <= 255; ++code) {
        SCOPED_TRACE(code);
        screen.clearScreen();
        screen.moveCursor(5, 10);
        screen.putCharacter(static_cast<std::uint8_t>(code));
        if (controls.count(code) != 0) {
            EXPECT_EQ(cell(5, 10), ' ');
        } else {
            EXPECT_EQ(cell(5, 10), code);
            expectCursor(5, 11);
        }
    }
    EXPECT_EQ(display.bellCount(), 1);
}

// The image stored with the bell event shows the screen at the moment it rang: A and B are written
// and the cursor is at column 3, while C and D are still to come.
TEST_F(TextScreenTest, BellInATextSoundsAtItsPlaceAndShowsNothing) {
    screen.moveCursor(3, 1);
    screen.writeText("AB\aCD", false);
    EXPECT_EQ(row(3).substr(0, 5), "ABCD ");
    expectCursor(3, 5);
    ASSERT_EQ(display.bellCount(), 1);
    const ScreenImage& atBell = display.events().front().image;
    EXPECT_EQ(rowText(atBell, 3).substr(0, 3), "AB ");
    EXPECT_EQ(atBell.cursorColumn, 3);
}

// Stops lie every 8 columns from 9 to 73, with column 81 as the last. From column 3, six blanks
// fill columns 3 to 8; from column 9, which is itself a stop, eight lead to 17. A letter at the
// end of the expected cells shows that the stop's own cell is kept.
TEST_F(TextScreenTest, TabWritesBlanksToTheNextStop) {
    const struct {
        int row;
        int column;
        int endRow;
        int endColumn;
        const char* written;  // the cells from where the blanks begin to the stop, inclusive
    } cases[] = {
        {5, 3, 5, 9, "      E"},
        {5, 1, 5, 9, "        E"},
        {5, 9, 5, 17, "        E"},
        {5, 8, 5, 9, " E"},
        {5, 73, 5, 81, "        "},
        {5, 80, 5, 81, " "},
        // Past the end of the row: a line end first, then blanks from column 1.
        {5, 81, 6, 9, "        F"},
        {24, 81, 24, 9, "         "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column));
        fillAllRows();
        screen.placeCursor(c.row, c.column);
        screen.putCharacter(9);
        expectCursor(c.endRow, c.endColumn);
        // From column 81 the blanks begin in column 1 of the row reached by the line end. On row
        // 24 that line end scrolls, so the ninth cell is blank as well instead of a row letter.
        const int firstColumn = c.column == 81 ? 1 : c.column;
        EXPECT_EQ(row(c.endRow).substr(static_cast<std::size_t>(firstColumn - 1),
                                       std::string(c.written).size()),
                  c.written);
    }
}

// Each code is a full line end, so the pair moves two rows: '1' is on row 5, row 6 is passed over
// and '2' lands on row 7. The single codes then lead to rows 8 and 9.
TEST_F(TextScreenTest, CarriageReturnAndLineFeedEachMakeALineEnd) {
    fillAllRows();
    screen.placeCursor(5, 10);
    screen.writeText("1\r\n2\r3\n4", false);
    EXPECT_EQ(cell(5, 10), '1');
    EXPECT_EQ(cell(7, 1), '2');
    EXPECT_EQ(cell(8, 1), '3');
    EXPECT_EQ(cell(9, 1), '4');
    EXPECT_EQ(row(6), filledRow(6)) << "no cell is written by a line end";
    EXPECT_EQ(row(5).substr(10), filledRow(5).substr(10));
    expectCursor(9, 2);
}

TEST_F(TextScreenTest, HomeMovesToRowOneWithoutClearing) {
    fillAllRows();
    screen.placeCursor(12, 30);
    screen.writeText("\vZ", false);
    EXPECT_EQ(row(1), "Z" + filledRow(1).substr(1));
    EXPECT_EQ(row(12), filledRow(12));
    expectCursor(1, 2);
}

// Code 8 takes a cell like a letter, so the text fills columns 5 to 7. substr counts from 0, hence
// 4 for column 5.
TEST_F(TextScreenTest, BackspaceIsShownAsACharacter) {
    screen.moveCursor(2, 5);
    screen.writeText("A\bB", false);
    EXPECT_EQ(row(2).substr(4, 3), "A\bB");
    expectCursor(2, 8);
}

// One cursor code with its start and its expected end. In the tables below no code crosses between
// rows 24 and 25, so the bottom row is closed off from the text area.
struct MoveCase {
    std::uint8_t code;
    int fromRow;
    int fromColumn;
    int toRow;
    int toColumn;
};

// GoogleTest finds this function through the namespace of its argument, so it must stay beside
// MoveCase. Without it, failures would show the struct as raw bytes.
void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << "code " << int{c.code} << " from " << c.fromRow << "," << c.fromColumn;
}

class CursorCodeTest : public TextScreenTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(CursorCodeTest, MovesTheCursorWithoutWriting) {
    const MoveCase c = GetParam();
    fillAllRows();
    screen.placeCursor(c.fromRow, c.fromColumn);
    // Only the cursor fields of this copy are replaced before the comparison, so a code that also
    // changed a cell would fail.
    ScreenImage expected = screen.image();
    screen.putCharacter(c.code);
    expectCursor(c.toRow, c.toColumn);
    expected.cursorRow = c.toRow;
    expected.cursorColumn = c.toColumn;
    EXPECT_EQ(screen.image(), expected);
}

// Moving right from column 80 or 81 leads to column 1 of the next row. At (24, 80) and (25, 80)
// the cursor stays, since this code does not scroll.
INSTANTIATE_TEST_SUITE_P(Right, CursorCodeTest,
                         ::testing::Values(MoveCase{28, 5, 10, 5, 11}, MoveCase{28, 5, 80, 6, 1},
                                           MoveCase{28, 23, 80, 24, 1},
                                           MoveCase{28, 24, 80, 24, 80},
                                           MoveCase{28, 25, 80, 25, 80},
                                           MoveCase{28, 25, 10, 25, 11},
                                           MoveCase{28, 5, 81, 6, 1}));
// Moving left from column 1 leads to column 80 of the row above, except at (1, 1) and (25, 1),
// where the cursor stays. From column 81 one step reaches column 80.
INSTANTIATE_TEST_SUITE_P(Left, CursorCodeTest,
                         ::testing::Values(MoveCase{29, 5, 10, 5, 9}, MoveCase{29, 5, 1, 4, 80},
                                           MoveCase{29, 24, 1, 23, 80}, MoveCase{29, 1, 1, 1, 1},
                                           MoveCase{29, 25, 1, 25, 1}, MoveCase{29, 25, 10, 25, 9},
                                           MoveCase{29, 5, 81, 5, 80}));
INSTANTIATE_TEST_SUITE_P(Up, CursorCodeTest,
                         ::testing::Values(MoveCase{30, 5, 10, 4, 10}, MoveCase{30, 24, 80, 23, 80},
                                           MoveCase{30, 1, 10, 1, 10},
                                           MoveCase{30, 25, 10, 25, 10}));
// Moving down stops at row 24 without scrolling and keeps the column.
INSTANTIATE_TEST_SUITE_P(Down, CursorCodeTest,
                         ::testing::Values(MoveCase{31, 5, 10, 6, 10}, MoveCase{31, 23, 1, 24, 1},
                                           MoveCase{31, 24, 10, 24, 10},
                                           MoveCase{31, 25, 10, 25, 10}));

// --- The cursor position ----------------------------------------------------------

TEST_F(TextScreenTest, MoveCursorAcceptsEveryCellOfTheScreen) {
    const struct {
        int row;
        int column;
    } cases[] = {{1, 1}, {24, 80}, {25, 1}, {25, 80}, {12, 40}, {1, 80}};
    for (const auto& c : cases) {
        screen.moveCursor(c.row, c.column);
        expectCursor(c.row, c.column);
    }
    // A cursor past the end of the row is simply moved.
    screen.placeCursor(5, 81);
    screen.moveCursor(7, 3);
    expectCursor(7, 3);
}

// Valid rows run from 1 to 25, or to 24 while the function-key line is on, and valid columns from
// 1 to 80. Any other position throws error 5 with the caller's location and leaves cells, cursor
// and record as they were.
TEST_F(TextScreenTest, MoveCursorOutOfRangeIsIllegalFunctionCallWithNothingChanged) {
    const struct {
        int row;
        int column;
        bool functionKeyLine;
    } cases[] = {{0, 1, false},  {26, 1, false},      {1, 0, false}, {1, 81, false}, {-1, 5, false},
                 {5, -3, false}, {INT_MAX, 1, false}, {25, 1, true}, {25, 80, true}, {0, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column));
        // Toggling comes before the snapshot because it redraws row 25. The last cases leave the
        // line on, which the check after the loop relies on.
        if (screen.functionKeyLine() != c.functionKeyLine) screen.toggleFunctionKeyLine();
        fillAllRows();
        screen.placeCursor(9, 33);
        const ScreenImage before = screen.image();
        const std::string recordBefore = display.record();
        const auto site = std::source_location::current();
        try {
            screen.moveCursor(c.row, c.column, site);
            ADD_FAILURE() << "accepted";
        } catch (const FatalError& failure) {
            EXPECT_EQ(failure.number, 5);
            EXPECT_EQ(failure.location, ErrorLocation::of(site));
        }
        EXPECT_EQ(screen.image(), before);
        EXPECT_EQ(display.record(), recordBefore);
    }
    // Row 24 stays reachable while the function-key line is on.
    screen.moveCursor(24, 80);
    expectCursor(24, 80);
}

// placeCursor clamps where moveCursor throws: rows to 1 through 25, columns to 1 through 81, so
// (30, 100) becomes (25, 81). Column 81 has no cell, so the glyph written next has to wrap first.
TEST_F(TextScreenTest, PlaceCursorKeepsTheCursorOnTheScreen) {
    const struct {
        int row;
        int column;
        int keptRow;
        int keptColumn;
    } cases[] = {{25, 81, 25, 81}, {0, 0, 1, 1}, {30, 100, 25, 81}, {-4, 40, 1, 40}};
    for (const auto& c : cases) {
        screen.placeCursor(c.row, c.column);
        expectCursor(c.keptRow, c.keptColumn);
        screen.putGlyph('#');  // must land inside the cells
    }
}

// --- The function-key line ------------------------------------------------------

TEST_F(TextScreenTest, FunctionKeyLineIsDrawnAtOnceAndRemovedAtOnce) {
    // The line replaces whatever row 25 held, and switching it off leaves that row blank: the
    // earlier letters do not come back.
    fillAllRows();
    screen.placeCursor(12, 7);
    screen.toggleFunctionKeyLine();
    EXPECT_TRUE(screen.functionKeyLine());
    ASSERT_EQ(kFunctionKeyRow.size(), 80u);
    EXPECT_EQ(row(25), kFunctionKeyRow);
    EXPECT_EQ(row(24), filledRow(24));
    expectCursor(12, 7);

    screen.toggleFunctionKeyLine();
    EXPECT_FALSE(screen.functionKeyLine());
    EXPECT_EQ(row(25), kBlankRow);
    expectCursor(12, 7);
}

// The word "last" rises from row 24 to row 21 in three scrolls: its own line end, the wrap after
// 80 of the 100 letters, and the line end after them.
TEST_F(TextScreenTest, FunctionKeyLineStaysThroughScrolling) {
    screen.toggleFunctionKeyLine();
    screen.moveCursor(24, 1);
    screen.writeText("last", true);
    screen.writeText(letters(100), true);
    EXPECT_EQ(row(25), kFunctionKeyRow);
    EXPECT_EQ(row(21), "last" + kBlankRow.substr(4));
}

// --- Bell, cursor look, present ------------------------------------------------------

TEST_F(TextScreenTest, EveryBeepIsOneBellAndChangesNoCell) {
    fillAllRows();
    screen.placeCursor(18, 25);
    const ScreenImage before = screen.image();
    for (int i = 0; i < 4; ++i) screen.beep();
    EXPECT_EQ(display.bellCount(), 4);
    EXPECT_EQ(screen.image(), before);
    EXPECT_EQ(display.record(), "") << "the bell is not recorded";
}

TEST_F(TextScreenTest, CursorIsHiddenUnlessShownWithAShape) {
    EXPECT_FALSE(screen.image().cursorVisible);
    screen.showCursor(CursorShape::Block);
    EXPECT_TRUE(screen.image().cursorVisible);
    EXPECT_EQ(screen.image().cursorShape, CursorShape::Block);
    screen.showCursor(CursorShape::Underline);
    EXPECT_EQ(screen.image().cursorShape, CursorShape::Underline);
    screen.hideCursor();
    EXPECT_FALSE(screen.image().cursorVisible);
}

// Writing changes only the screen's own image. The display receives it through beforeWait() or
// present(), and each call counts as one presentation.
TEST_F(TextScreenTest, PresentHandsTheCurrentImageToTheDisplay) {
    EXPECT_EQ(display.presentCount(), 0) << "nothing is shown before it is asked for";
    screen.moveCursor(3, 4);
    screen.writeText("Hi", false);
    screen.showCursor(CursorShape::Underline);
    screen.beforeWait();
    EXPECT_EQ(display.presentCount(), 1);
    EXPECT_EQ(display.lastPresented(), screen.image());
    screen.present();
    EXPECT_EQ(display.presentCount(), 2);
}

// This test builds its own screen because the fixture has already cleared its one, and the checks
// concern construction alone.
TEST(TextScreenStart, TakesTheDisplayOverWithoutShowingAnything) {
    RecordingDisplay display;
    FakeClock clock;
    TextScreen screen(display, clock);
    EXPECT_TRUE(display.events().empty());
    EXPECT_EQ(display.record(), "");
    EXPECT_FALSE(screen.functionKeyLine());
    EXPECT_FALSE(screen.image().cursorVisible);
}

// Half a second rounds up and carries through minutes and hours, so 23:59:59.50 reads 24:00:00
// rather than 00:00:00, and the date stays on the same day.
TEST_F(TextScreenTest, DateAndTimeComeFromTheClock) {
    LocalTime time;
    time.year = 1999;
    time.month = 3;
    time.day = 5;
    time.hour = 23;
    time.minute = 59;
    time.second = 59;
    time.hundredths = 50;
    clock.set(time);
    EXPECT_EQ(screen.dateText(), "03-05-1999");
    EXPECT_EQ(screen.timeText(), "24:00:00");
}

// --- The line editor's echo ------------------------------------------------------------

TEST_F(TextScreenTest, GlyphsAreShownForEveryCodeAndWrapLikeCharacters) {
    // Codes 0 to 79 fill row 24, so a column holds its own number less 1. Codes that putCharacter
    // acts on, such as 7 and 12, are plain glyphs here and neither ring nor clear.
    screen.moveCursor(24, 1);
    for (int code = 0; code < 80; ++code) screen.putGlyph(static_cast<std::uint8_t>(code));
    for (int column = 1; column <= 80; ++column) EXPECT_EQ(cell(24, column), column - 1);
    expectCursor(24, 81);
    EXPECT_EQ(display.bellCount(), 0);

    // This glyph carries out the pending wrap. The full row moves to row 23, where column 13 holds
    // code 12, and 255 starts the new row 24.
    screen.putGlyph(255);
    EXPECT_EQ(cell(23, 13), 12) << "the row scrolled up";
    EXPECT_EQ(cell(24, 1), 255);
    EXPECT_EQ(row(25), kBlankRow);
    expectCursor(24, 2);
    EXPECT_EQ(display.record(), "") << "the echo is recorded as the entry";
}

// A direct scroll is not a line end: the cursor keeps both its row and its column 17.
TEST_F(TextScreenTest, ScrollTextAreaLeavesTheCursorAndTheBottomRow) {
    fillAllRows();
    screen.placeCursor(24, 17);
    screen.scrollTextArea();
    for (int r = 1; r <= 23; ++r) EXPECT_EQ(row(r), filledRow(r + 1));
    EXPECT_EQ(row(24), kBlankRow);
    EXPECT_EQ(row(25), filledRow(25));
    expectCursor(24, 17);
}

// --- End-of-program reports ---------------------------------------------------------------

TEST_F(TextScreenTest, TeletypeReturnsFeedsAndOverwrites) {
    // In teletype output \r returns to column 1 and \n goes down one row, so the pair makes one
    // line end, where writeText would make two. Cells to the right of the report keep their
    // letters.
    fillAllRows();
    screen.placeCursor(10, 30);
    screen.writeTeletype("\r\nDevice timeout\r\n");
    EXPECT_EQ(row(11), "Device timeout" + filledRow(11).substr(14));
    EXPECT_EQ(row(10), filledRow(10));
    expectCursor(12, 1);

    // A line feed alone keeps the column.
    screen.placeCursor(3, 20);
    screen.writeTeletype("\nX");
    EXPECT_EQ(cell(4, 20), 'X');
    expectCursor(4, 21);

    // Other control codes are shown, not acted on.
    screen.placeCursor(6, 1);
    screen.writeTeletype("\a\f\t\b");
    EXPECT_EQ(row(6).substr(0, 5), "\a\f\t\b" + filledRow(6).substr(0, 1));
    EXPECT_EQ(display.bellCount(), 0);
}

// Teletype output treats row 25 as an ordinary last row, so going past it moves all 25 rows up,
// while endLine keeps row 25 in place. "Hi" at column 81 wraps first, which scrolls, and then ends
// at column 3.
TEST_F(TextScreenTest, TeletypeScrollsAllRowsAtTheBottom) {
    const struct {
        const char* text;
        int column;  // where the cursor starts on row 25
        int endColumn;
        const char* bottomRow;  // the start of row 25 afterwards
    } cases[] = {
        {"\n", 40, 40, "    "},  // line feed on the bottom row
        {"\r\n*Break*", 40, 8, "*Break*"},
        {"Hi", 81, 3, "Hi  "},  // past the end of the bottom row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        fillAllRows();
        screen.placeCursor(25, c.column);
        screen.writeTeletype(c.text);
        for (int r = 1; r <= 24; ++r) EXPECT_EQ(row(r), filledRow(r + 1)) << "row " << r;
        EXPECT_EQ(row(25).substr(0, std::string(c.bottomRow).size()), c.bottomRow);
        expectCursor(25, c.endColumn);
    }
}

// The fit rule does not apply here. With two cells left, writeText would move "abc" whole to row
// 8; teletype output splits it after 'b'.
TEST_F(TextScreenTest, TeletypeWrapsPastColumn80) {
    screen.moveCursor(7, 79);
    screen.writeTeletype("abc");
    EXPECT_EQ(cell(7, 79), 'a');
    EXPECT_EQ(cell(7, 80), 'b');
    EXPECT_EQ(cell(8, 1), 'c');
    expectCursor(8, 2);
}

// --- The plain record --------------------------------------------------------------------

TEST_F(TextScreenTest, PlainRecordHoldsShownCharactersAndLineEnds) {
    // The steps share one screen, and each depends on the cursor and the open line left by those
    // before it, so inserting a step can change what later ones record.
    const struct {
        const char* step;
        std::function<void(TextScreen&)> action;
        const char* recorded;  // what the step adds to the record
    } steps[] = {
        {"clear without output", [](TextScreen& s) { s.clearScreen(); }, ""},
        {"text", [](TextScreen& s) { s.writeText("Hello", false); }, "Hello"},
        {"blanks", [](TextScreen& s) { s.writeBlanks(3); }, ""},
        {"text after the blanks", [](TextScreen& s) { s.writeText("World", true); }, "   World\n"},
        {"empty line", [](TextScreen& s) { s.endLine(); }, "\n"},
        {"move after a line end", [](TextScreen& s) { s.moveCursor(5, 1); }, ""},
        {"text", [](TextScreen& s) { s.writeText("A", false); }, "A"},
        {"move on the same row", [](TextScreen& s) { s.moveCursor(5, 40); }, ""},
        {"number further along the row", [](TextScreen& s) { s.writeNumber(-2.5f, false); },
         "                                      -2.5 "},
        {"move to another row", [](TextScreen& s) { s.moveCursor(7, 1); }, "\n"},
        {"tab", [](TextScreen& s) { s.writeText("\tZ", false); }, "        Z"},
        {"bell", [](TextScreen& s) { s.writeText("\a", false); }, ""},
        {"clear after output", [](TextScreen& s) { s.clearScreen(); }, "\n"},
        {"second clear", [](TextScreen& s) { s.clearScreen(); }, ""},
        {"prompt", [](TextScreen& s) { s.writeText("? ", false); }, "? "},
        {"echo", [](TextScreen& s) { s.putGlyph('4'); }, ""},
        {"entry", [](TextScreen& s) { s.recordEntry("42"); }, "42"},
        {"entry line end", [](TextScreen& s) { s.endLine(); }, "\n"},
        {"fit rule",
         [](TextScreen& s) {
             // Column 75 leaves 6 cells for 8 characters, so a line end comes first. It is
             // recorded although row 9 got no text, whereas a plain move away from an empty line
             // records nothing.
             s.moveCursor(9, 75);
             s.writeText("too long", false);
         },
         "\ntoo long"},
        {"wrap",
         [](TextScreen& s) {
             // Moving from row 10 to row 9 closes the line of the step before. 'x' then fills
             // column 80, and the next character wraps, which records the second line end.
             s.moveCursor(9, 80);
             s.writeText("x", false);
             s.writeText("\x01", false);
         },
         "\nx\n\x01"},
        {"home", [](TextScreen& s) { s.writeText("\v", false); }, "\n"},
        {"report", [](TextScreen& s) { s.writeTeletype("\r\nOut of paper\r\n"); },
         "\nOut of paper\n"},
    };
    std::string expected;
    for (const auto& step : steps) {
        step.action(screen);
        expected += step.recorded;
        // The check is fatal because the expected text accumulates: one wrong step would make the
        // later comparisons fail too.
        ASSERT_EQ(display.record(), expected) << "after: " << step.step;
    }
}

// The record turns positions into blanks. The first text of a line sets its origin, and a later
// text is padded until the line is as long as the distance from that origin. A line already that
// long gets no padding.
TEST_F(TextScreenTest, TextsOnOneRowStandApartInTheRecordAsOnTheScreen) {
    const struct {
        const char* name;
        std::function<void(TextScreen&)> write;
        std::string recorded;
    } cases[] = {
        {"the header line: date, 62 blanks, time",
         [](TextScreen& s) {
             s.writeText("12-22-2026", false);
             // These blanks are not recorded when written; the time at column 73 creates the gap.
             // It lies 72 columns from the origin and 10 characters are recorded, which leaves 62
             // blanks.
             s.writeBlanks(62);
             s.writeText("17:25:08", true);
         },
         "12-22-2026" + std::string(62, ' ') + "17:25:08\n"},
        {"texts placed further along the row",
         [](TextScreen& s) {
             // "Converter" at column 10 is 9 from the origin, so 9 - 4 = 5 blanks precede it. The
             // line is then 18 long, and the number at column 30 gets 29 - 18 = 11.
             s.moveCursor(3, 1);
             s.writeText("Scan", false);
             s.moveCursor(3, 10);
             s.writeText("Converter", false);
             s.moveCursor(3, 30);
             s.writeNumber(1, true);
         },
         "Scan" + std::string(5, ' ') + "Converter" + std::string(11, ' ') + " 1 \n"},
        {"a line's first text starts the line",
         [](TextScreen& s) {
             // Column 23 becomes the origin, so the text is recorded without indentation.
             s.moveCursor(12, 23);
             s.writeText("1  Print Barcodes", true);
         },
         "1  Print Barcodes\n"},
        {"blanks after the last text are dropped",
         [](TextScreen& s) {
             // No text follows the 15 blanks, so nothing turns them into a gap before the line
             // end.
             s.moveCursor(15, 40);
             s.writeText("Label", false);
             s.writeBlanks(15);
             s.endLine();
         },
         "Label\n"},
        {"a text written further left follows",
         [](TextScreen& s) {
             // The origin is column 10. 'X' lies left of it and is simply appended, making 4
             // characters. 'Y' at column 20 is 10 from the origin, so 10 - 4 = 6 blanks come
             // before it.
             s.moveCursor(6, 10);
             s.writeText("abc", false);
             s.moveCursor(6, 1);
             s.writeText("X", false);
             s.moveCursor(6, 20);
             s.writeText("Y", true);
         },
         "abcX      Y\n"},
        {"cursor right between two characters",
         [](TextScreen& s) {
             // The literal is split because b is a hexadecimal digit and would extend the escape.
             // The two codes move the cursor from column 2 to 4, and the skipped cells become two
             // blanks.
             s.writeText(
                 "a\x1c\x1c"
                 "b",
                 true);
         },
         "a  b\n"},
        {"an entry follows its prompt",
         [](TextScreen& s) {
             // The entry counts toward the line: "Option " and "42" make 9 characters from column
             // 25. Column 70 is 45 from there, so 36 blanks precede '!'.
             s.moveCursor(18, 25);
             s.writeText("Option ", false);
             s.recordEntry("42");
             s.moveCursor(18, 70);
             s.writeText("!", true);
         },
         "Option 42" + std::string(36, ' ') + "!\n"},
        {"the next row starts a line of its own",
         [](TextScreen& s) {
             // Moving to another row ends the open line, and the new one takes column 9 as its
             // origin, so "down" is not indented.
             s.moveCursor(7, 5);
             s.writeText("up", false);
             s.moveCursor(8, 9);
             s.writeText("down", true);
         },
         "up\ndown\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own display and screen so that its record starts empty. The clear
        // sets the cursor to (1, 1), which the cases that write without moving first rely on.
        RecordingDisplay fresh;
        TextScreen screenOfItsOwn(fresh, clock);
        screenOfItsOwn.clearScreen();
        c.write(screenOfItsOwn);
        EXPECT_EQ(fresh.record(), c.recorded);
    }
}

}  // namespace
}  // namespace kelvane
