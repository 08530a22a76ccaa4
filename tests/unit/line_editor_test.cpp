/*
 * Runs the line editor on scripted keys over a text screen whose display records what it is given,
 * then checks the returned entry, the screen cells, the cursor and the bells. A test queues its
 * keys first, the closing key or the end of the input included, because the edit call returns or
 * throws only once it has read that far. Keys queued with typeLater arrive one by one as from a
 * person, while keys queued with type are already waiting and so form groups of pending
 * characters. What happens in the middle of an entry is seen through the keyboard's onRead hook,
 * which runs before a key is taken, so a record shows the effect of the keys before it.
 */
#include "devices/line_editor.h"

#include <gtest/gtest.h>

#include <source_location>
#include <string>
#include <variant>
#include <vector>

#include "devices/program_end_requests.h"
#include "fakes/fake_clock.h"
#include "fakes/recording_display.h"
#include "fakes/scripted_keyboard.h"

namespace kelvane {
namespace {

// Enter, Backspace, Tab and Esc are character keys with control codes, unlike the named keys
// below. Backspace therefore equals ctrl('H') and Tab equals ctrl('I').
constexpr Key kEnter = Key::character(13);
constexpr Key kBackspace = Key::character(8);
constexpr Key kTab = Key::character(9);
constexpr Key kEsc = Key::character(27);
constexpr Key kLeft = Key::named(SpecialKey::Left);
constexpr Key kRight = Key::named(SpecialKey::Right);
constexpr Key kHome = Key::named(SpecialKey::Home);
constexpr Key kEnd = Key::named(SpecialKey::End);
constexpr Key kIns = Key::named(SpecialKey::Insert);
constexpr Key kDel = Key::named(SpecialKey::Delete);
constexpr Key kWordLeft = Key::named(SpecialKey::CtrlLeft);
constexpr Key kWordRight = Key::named(SpecialKey::CtrlRight);
constexpr Key kCtrlEnd = Key::named(SpecialKey::CtrlEnd);
constexpr Key kF1 = Key::named(SpecialKey::Function, 1);

// Takes the characters from '@' to '_': 'C' is 67, less 64 gives code 3, and ']' gives 29. A
// lower-case letter would give a printable code instead, 'c' becoming 35.
constexpr Key ctrl(char letter) { return Key::character(static_cast<std::uint8_t>(letter - '@')); }

/// Keys as a test writes them: texts (one key per byte) and single keys.
using Script = std::vector<std::variant<std::string, Key>>;

// Queues a whole script at human speed, in order. A test that needs typed-ahead keys calls the
// keyboard's type itself.
void typeLater(ScriptedKeyboard& keys, const Script& script) {
    for (const auto& stroke : script) {
        // A null pointer here means the stroke holds the other alternative, so the std::get below
        // cannot throw.
        if (const auto* text = std::get_if<std::string>(&stroke)) {
            keys.typeLater(*text);
        } else {
            keys.typeLater(std::get<Key>(stroke));
        }
    }
}

// The defaulted comparison covers all four fields, so a cursor in the right cell with the wrong
// shape or visibility still fails a test.
struct Cursor {
    int row;
    int column;
    bool visible;
    CursorShape shape;
    bool operator==(const Cursor&) const = default;
};

// Gives each test a fresh screen and keyboard. Within one test they persist, so a second edit
// meets the text the first one left behind.
class LineEditor : public ::testing::Test {
  protected:
    // The entry starts at the cursor, so placing the cursor chooses its first cell.
    std::string edit(int row, int column) {
        screen.moveCursor(row, column);
        return edit();
    }
    /// At the cursor as it stands.
    std::string edit() { return EditLine(screen, keys).run(std::source_location::current()); }

    // Reads the screen's own image, which can be ahead of the display. Tests about what the user
    // sees at a wait read display.lastPresented() instead.
    std::string cells(int row, int column, int length) const {
        return cellsText(screen.image(), row, column, length);
    }
    Cursor cursor() const {
        const ScreenImage& image = screen.image();
        return {image.cursorRow, image.cursorColumn, image.cursorVisible, image.cursorShape};
    }
    /// Records the cursor as shown at every wait for a key.
    void watchCursor() {
        // Takes the single onRead slot, so a test that sets its own hook must record the cursor
        // there if it needs it.
        keys.onRead = [this] { shown.push_back(cursor()); };
    }

    RecordingDisplay display;
    FakeClock clock;
    // Built from references to the display and the clock, which must stay declared above it so
    // that they exist first and are destroyed last.
    TextScreen screen{display, clock};
    ScriptedKeyboard keys;
    // One element for each key read, counted from the first: for "ab" and Enter, element 2 is the
    // cursor before Enter.
    std::vector<Cursor> shown;
};

// --- Editing functions -------------------------------------------------------

struct EditingCase {
    std::string name;
    // Without the closing Enter, which the test adds.
    Script keys;
    std::string entry;
};

// GoogleTest finds this by argument-dependent lookup and prints the name on a failure instead of
// the struct's raw bytes.
void PrintTo(const EditingCase& c, std::ostream* os) { *os << c.name; }

class EditingKeys : public LineEditor, public ::testing::WithParamInterface<EditingCase> {};

// Compares the returned string and the screen separately, since an edit could change one and leave
// the other stale.
TEST_P(EditingKeys, GiveTheEntryAndShowIt) {
    typeLater(keys, GetParam().keys);
    keys.typeLater(kEnter);
    const std::string entry = edit(10, 5);
    EXPECT_EQ(entry, GetParam().entry);
    // The echo is the entry, and nothing stands after it.
    EXPECT_EQ(cells(10, 5, static_cast<int>(entry.size()) + 1), entry + " ");
}

// Tab stops lie at multiples of eight from the start of the entry, not of the screen: the entry
// begins in column 5, and Tab after "abc" adds five blanks to reach position 8. In overtype mode
// Tab writes over text, so from position 2 of "abcdefghij" it blanks six characters and leaves "ab
// ij". The literal "ab\xe9" is split from "cd" because the hex escape would otherwise take in the
// letters c and d. The lambda's names become test names and must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, EditingKeys,
    ::testing::Values(
        EditingCase{"Overtype", {"abc", kLeft, kLeft, "X"}, "aXc"},
        EditingCase{"Insert", {"abc", kHome, kIns, "XY"}, "XYabc"},
        EditingCase{"InsertTwiceIsOff", {"abc", kHome, kIns, kIns, "X"}, "Xbc"},
        EditingCase{"LeftEndsInsert", {"ac", kIns, kLeft, "b"}, "ab"},
        EditingCase{"HomeEndsInsert", {"ab", kIns, kHome, "X"}, "Xb"},
        EditingCase{
            "CtrlEnterEndsInsertAndDoesNothingElse", {"ac", kLeft, kIns, ctrl('J'), "b"}, "ab"},
        EditingCase{"BackspaceKeepsInsert", {"ad", kLeft, kIns, kBackspace, "xy"}, "xyd"},
        EditingCase{"CtrlTKeepsInsert", {"ac", kLeft, kIns, ctrl('T'), ctrl('T'), "b"}, "abc"},
        EditingCase{"BackspaceAtEnd", {"abc", kBackspace, "d"}, "abd"},
        EditingCase{"BackspaceAtZeroDeletesFirst", {"abc", kHome, kBackspace, "X"}, "Xc"},
        EditingCase{"BackspaceOnEmpty", {kBackspace, kBackspace, "a"}, "a"},
        EditingCase{"DelInsideAndAtEnd", {"abc", kHome, kDel, kEnd, kDel}, "bc"},
        EditingCase{"HomeAndEnd", {"abc", kHome, "X", kEnd, "Y"}, "XbcY"},
        EditingCase{"LeftAtZero", {"ab", kHome, kLeft, "X"}, "Xb"},
        EditingCase{"RightInside", {"abc", kHome, kRight, "X"}, "aXc"},
        EditingCase{"RightAtEndTypesABlank", {"ab", kRight, "c"}, "ab c"},
        EditingCase{"RightAtEndOnEmpty", {kRight, kRight}, "  "},
        EditingCase{"TabAtThree", {"abc", kTab, "d"}, "abc     d"},
        EditingCase{"TabAtEight", {"abcdefgh", kTab, "x"}, "abcdefgh        x"},
        EditingCase{"TabOvertypes", {"abcdefghij", kHome, kRight, kRight, kTab}, "ab      ij"},
        EditingCase{
            "TabInsertsAndKeepsInsert", {"ab", kHome, kRight, kIns, kTab, "X"}, "a       Xb"},
        EditingCase{"CtrlEnd", {"abcdef", kLeft, kLeft, kLeft, kCtrlEnd, "X"}, "abcX"},
        EditingCase{"CtrlEndAtEnd", {"abc", kCtrlEnd}, "abc"},
        EditingCase{"Esc", {"abc", kEsc, "x"}, "x"},
        EditingCase{"CtrlU", {"abc", kLeft, ctrl('U'), "x"}, "x"},
        EditingCase{"EscEndsInsert", {"abc", kIns, kEsc, "xy", kHome, "z"}, "zy"},
        EditingCase{"WordLeftFromEnd", {"one two  three", kWordLeft, "X"}, "one two  Xhree"},
        EditingCase{
            "WordLeftTwice", {"one two  three", kWordLeft, kWordLeft, "X"}, "one Xwo  three"},
        EditingCase{"WordLeftInsideWord", {"ab cd", kLeft, kWordLeft, "X"}, "ab Xd"},
        EditingCase{"WordLeftOverPunctuation", {"ab--cd", kWordLeft, kWordLeft, "X"}, "Xb--cd"},
        EditingCase{"WordLeftAtZero", {"ab", kHome, kWordLeft, "X"}, "Xb"},
        EditingCase{"WordRight", {"one two", kHome, kWordRight, "X"}, "one Xwo"},
        EditingCase{"WordRightToEnd", {"one two", kHome, kWordRight, kWordRight, "X"}, "one twoX"},
        EditingCase{
            "WordRightFromSeparator", {"ab  cd", kHome, kRight, kRight, kWordRight, "X"}, "ab  Xd"},
        EditingCase{"PcCharactersSeparateWords",
                    {"ab\xe9"
                     "cd",
                     kHome, kWordRight, "X"},
                    "ab\xe9Xd"},
        EditingCase{"WordKeysEndInsert", {"ab cd", kIns, kWordLeft, "X"}, "ab Xd"},
        EditingCase{"FunctionKeyDoesNothing", {"a", kF1, "b"}, "ab"},
        EditingCase{"ControlCharacters",
                    {ctrl('A'), ctrl('D'), ctrl('Z'), Key::character(127), Key::character(200)},
                    "\x01\x04\x1a\x7f\xc8"},
        EditingCase{"NulGivesCharacter254",
                    {Key::character(0), "a"},
                    "\xfe"
                    "a"},
        EditingCase{"Code253IsDiscarded", {"a", Key::character(253), "b"}, "ab"}),
    [](const auto& testCase) { return testCase.param.name; });

// Every editing function also has a control code; both must act alike.
struct EquivalentCase {
    std::string name;
    Key key;
    Key code;
};

class ControlCodes : public LineEditor, public ::testing::WithParamInterface<EquivalentCase> {
  protected:
    // The digits mark where each use of the key left the editing position. For Left, "1" replaces
    // the d, "2" the blank and "3" the a, giving "3b2c1"; a code that moved differently would put
    // a digit elsewhere.
    std::string editWith(Key key) {
        // Exercises the key at the end, in the middle of a word and at the start.
        typeLater(keys, {"ab cd", key, "1", kLeft, kLeft, key, "2", kHome, key, "3", kEnter});
        return edit(3, 1);
    }
};

// Both runs start in the same cell, so the second types over the first one's echo. That does no
// harm, as just the returned strings are compared.
TEST_P(ControlCodes, ActLikeTheirKeys) {
    const std::string byKey = editWith(GetParam().key);
    EXPECT_EQ(editWith(GetParam().code), byKey);
}

INSTANTIATE_TEST_SUITE_P(Table, ControlCodes,
                         ::testing::Values(EquivalentCase{"Left", kLeft, ctrl(']')},
                                           EquivalentCase{"Right", kRight, ctrl('\\')},
                                           EquivalentCase{"Home", kHome, ctrl('K')},
                                           EquivalentCase{"End", kEnd, ctrl('N')},
                                           EquivalentCase{"WordLeft", kWordLeft, ctrl('B')},
                                           EquivalentCase{"WordRight", kWordRight, ctrl('F')},
                                           EquivalentCase{"CtrlEnd", kCtrlEnd, ctrl('E')},
                                           EquivalentCase{"Insert", kIns, ctrl('R')},
                                           EquivalentCase{"Backspace", kBackspace, ctrl('H')},
                                           EquivalentCase{"Tab", kTab, ctrl('I')},
                                           EquivalentCase{"Esc", kEsc, ctrl('U')}),
                         [](const auto& testCase) { return testCase.param.name; });

// --- Refused and ignored keys ------------------------------------------------

struct KeyWithoutFunction {
    std::string name;
    Key key;
    // 1 for a key that is refused with a beep, 0 for one that is silently ignored.
    int bells;
};

class KeysWithoutFunction : public LineEditor,
                            public ::testing::WithParamInterface<KeyWithoutFunction> {};

// The entry must be "abc" either way: neither a refused nor an ignored key may drop the pending
// characters or end the entry.
TEST_P(KeysWithoutFunction, BeepOnceOrDoNothing) {
    // Typed ahead, so "ab" is still pending when the key arrives.
    keys.type("ab").type(GetParam().key).type("c").typeLater(kEnter);
    EXPECT_EQ(edit(6, 10), "abc");
    // The count is checked first because the loop below finds no bell event, and so checks
    // nothing, for a key that should be silent.
    ASSERT_EQ(display.bellCount(), GetParam().bells);
    for (const auto& event : display.events()) {
        // A refused key puts the pending characters in before it beeps.
        if (event.kind == RecordingDisplay::Event::Kind::Bell) {
            // Looks at the image stored with the bell, not the final one. The third cell is still
            // blank because "c" is read after the refused key.
            EXPECT_EQ(cellsText(event.image, 6, 10, 3), "ab ");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refused, KeysWithoutFunction,
    ::testing::Values(KeyWithoutFunction{"CtrlG", ctrl('G'), 1},
                      KeyWithoutFunction{"CtrlL", ctrl('L'), 1},
                      KeyWithoutFunction{"CtrlCaret", Key::character(30), 1},
                      KeyWithoutFunction{"CtrlUnderscore", Key::character(31), 1},
                      KeyWithoutFunction{"Up", Key::named(SpecialKey::Up), 1},
                      KeyWithoutFunction{"Down", Key::named(SpecialKey::Down), 1},
                      KeyWithoutFunction{"PageUp", Key::named(SpecialKey::PageUp), 1},
                      KeyWithoutFunction{"PageDown", Key::named(SpecialKey::PageDown), 1},
                      KeyWithoutFunction{"CtrlHome", Key::named(SpecialKey::CtrlHome), 1},
                      KeyWithoutFunction{"CtrlPageUp", Key::named(SpecialKey::CtrlPageUp), 1},
                      KeyWithoutFunction{"CtrlPageDown", Key::named(SpecialKey::CtrlPageDown), 1},
                      KeyWithoutFunction{"ShiftTab", Key::named(SpecialKey::ShiftTab), 1},
                      KeyWithoutFunction{"Ctrl2", Key::named(SpecialKey::Ctrl2), 1},
                      KeyWithoutFunction{"CtrlPrintScreen", Key::named(SpecialKey::CtrlPrintScreen),
                                         1},
                      KeyWithoutFunction{"AltDigit", Key::named(SpecialKey::AltDigit, 5), 1},
                      KeyWithoutFunction{"AltMinus", Key::named(SpecialKey::AltMinus), 1},
                      KeyWithoutFunction{"AltEquals", Key::named(SpecialKey::AltEquals), 1},
                      KeyWithoutFunction{"AltLetter", Key::named(SpecialKey::AltLetter, 'Q'), 1},
                      KeyWithoutFunction{"ShiftF1", Key::named(SpecialKey::ShiftFunction, 1), 1},
                      KeyWithoutFunction{"CtrlF11", Key::named(SpecialKey::CtrlFunction, 11), 1},
                      KeyWithoutFunction{"AltF12", Key::named(SpecialKey::AltFunction, 12), 1},
                      KeyWithoutFunction{"Unmappable", Key::unmappable(), 1}),
    [](const auto& testCase) { return testCase.param.name; });

// A second table for the same test; its prefix keeps the two sets of test names apart.
INSTANTIATE_TEST_SUITE_P(
    Ignored, KeysWithoutFunction,
    ::testing::Values(KeyWithoutFunction{"F1", kF1, 0},
                      KeyWithoutFunction{"F12", Key::named(SpecialKey::Function, 12), 0},
                      KeyWithoutFunction{"CtrlUp", Key::named(SpecialKey::CtrlUp), 0},
                      KeyWithoutFunction{"CtrlDown", Key::named(SpecialKey::CtrlDown), 0},
                      KeyWithoutFunction{"CtrlInsert", Key::named(SpecialKey::CtrlInsert), 0},
                      KeyWithoutFunction{"CtrlDelete", Key::named(SpecialKey::CtrlDelete), 0},
                      KeyWithoutFunction{"AltCursor", Key::named(SpecialKey::AltCursor), 0},
                      KeyWithoutFunction{"Other", Key::named(SpecialKey::Other), 0},
                      KeyWithoutFunction{"Code253", Key::character(253), 0}),
    [](const auto& testCase) { return testCase.param.name; });

// --- The entry's limit and the pending group ----------------------------------

struct LimitCase {
    std::string name;
    bool redirected;
    // A function rather than a Script, because these cases mix typed-ahead keys with keys that
    // come later.
    std::function<void(ScriptedKeyboard&)> script;
    std::string entry;
    int bells;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class EntryLimit : public LineEditor, public ::testing::WithParamInterface<LimitCase> {};

// The limit is 255 characters. A group that would pass it is dropped whole with one beep, however
// many characters it holds, and the entry goes on with the next key.
TEST_P(EntryLimit, RefusesWholeGroupsPastTheLimit) {
    keys.setRedirected(GetParam().redirected);
    GetParam().script(keys);
    keys.typeLater(kEnter);
    const std::string entry = edit(2, 1);
    EXPECT_EQ(entry, GetParam().entry);
    EXPECT_EQ(display.bellCount(), GetParam().bells);
    // Three rows of 80 and 16 cells more are 256, one beyond the longest entry, so even a full
    // entry must be followed by a blank.
    EXPECT_EQ(cells(2, 1, 80) + cells(3, 1, 80) + cells(4, 1, 80) + cells(5, 1, 16),
              entry + std::string(256 - entry.size(), ' '));
}

// At namespace scope, so the lambdas below can use them without a capture.
const std::string a250(250, 'a');
const std::string a254(254, 'a');
const std::string a255(255, 'a');

// Tab at 250 needs six blanks to reach 256, so it is refused whole and the "b" after it still fits
// as character 251. The redirected case takes fifteen groups of 16, which make 240, and refuses
// the sixteenth, which would make 256. The same 256 characters from a keyboard go in singly, so
// 255 fit and just the last is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, EntryLimit,
    ::testing::Values(
        LimitCase{"FullEntryRefusesOneMore", false,
                  [](ScriptedKeyboard& k) { k.typeLater(a255 + "b"); }, a255, 1},
        LimitCase{"FullEntryStillOvertypes", false,
                  [](ScriptedKeyboard& k) { k.typeLater(a255).typeLater(kHome).typeLater("b"); },
                  "b" + a254, 0},
        LimitCase{"InsertModeRefusesTooAtTheLimit", false,
                  [](ScriptedKeyboard& k) {
                      // "x" brings the entry to 255 and goes in; "y" would be the 256th and beeps.
                      k.typeLater(a254).typeLater(kHome).typeLater(kIns).typeLater("xy");
                  },
                  "x" + a254, 1},
        LimitCase{"RightAtTheEndOfAFullEntry", false,
                  [](ScriptedKeyboard& k) { k.typeLater(a255).typeLater(kRight); }, a255, 1},
        LimitCase{"TabIsOneGroup", false,
                  [](ScriptedKeyboard& k) { k.typeLater(a250).typeLater(kTab).typeLater("b"); },
                  a250 + "b", 1},
        LimitCase{"TypedAheadGroupIsRefusedWhole", false,
                  [](ScriptedKeyboard& k) {
                      // End closes the group of the last "a", so the sixteen b's form a group of
                      // their own: 250 + 16 is 266, too long.
                      k.typeLater(a250).typeLater(kEnd).type(std::string(16, 'b'));
                  },
                  a250, 1},
        LimitCase{"TypedAheadGroupThatFits", false,
                  [](ScriptedKeyboard& k) { k.typeLater(a250).typeLater(kEnd).type("bbbbb"); },
                  a250 + "bbbbb", 0},
        LimitCase{"GroupsOfSixteen", false,
                  [](ScriptedKeyboard& k) {
                      // The first sixteen b's would make 256 and are refused; the last four form a
                      // new group and fit. Without End the last "a" would join fifteen b's, and
                      // 239 + 16 = 255 would fit.
                      k.typeLater(std::string(240, 'a')).typeLater(kEnd).type(std::string(20, 'b'));
                  },
                  std::string(240, 'a') + "bbbb", 1},
        // Standard input from a file: groups of 16 even at human speed.
        LimitCase{"RedirectedGroupsWithoutWaiting", true,
                  [](ScriptedKeyboard& k) { k.typeLater(std::string(256, 'a')); },
                  std::string(240, 'a'), 1},
        LimitCase{"KeyboardAtHumanSpeedFillsTheEntry", false,
                  [](ScriptedKeyboard& k) { k.typeLater(std::string(256, 'a')); }, a255, 1}),
    [](const auto& testCase) { return testCase.param.name; });

// Checks that the echo is held back while further keys wait, so a typed-ahead group appears in one
// step.
TEST_F(LineEditor, PendingCharactersAreShownOnlyWhenNoKeyWaits) {
    std::vector<std::string> echo;
    // Reads the last presented image, since characters the user cannot see yet are the point here.
    keys.onRead = [&] { echo.push_back(cellsText(display.lastPresented(), 4, 1, 5)); };
    // "y" is read while "abc" already waits, so it joins their group.
    keys.typeLater("xy").type("abc").typeLater(kEnter);
    EXPECT_EQ(edit(4, 1), "xyabc");
    // The six reads are those of x, y, a, b, c and Enter. "x" shows at once because nothing waited
    // behind it; the other four characters appear together before Enter.
    EXPECT_EQ(echo,
              (std::vector<std::string>{"     ", "x    ", "x    ", "x    ", "x    ", "xyabc"}));
}

TEST_F(LineEditor, RedirectedInputPutsGroupsInAtSixteenOrAtANonCharacter) {
    keys.setRedirected(true);
    std::vector<std::size_t> shownLength;
    keys.onRead = [&] {
        const std::string row = cellsText(display.lastPresented(), 4, 1, 80);
        // For a blank row the search gives npos, and adding 1 wraps it to 0, the length wanted.
        shownLength.push_back(row.find_last_not_of(' ') + 1);
    };
    // Seventeen is one more than a group, so the run shows both triggers: the full group and the
    // key that is not a character.
    keys.typeLater(std::string(17, 'a')).typeLater(kLeft).typeLater(kEnter);
    EXPECT_EQ(edit(4, 1), std::string(17, 'a'));
    // 17 reads of characters; the 17th puts the first 16 in; Left puts the 17th.
    std::vector<std::size_t> expected(17, 0);
    expected.push_back(16);  // before Left
    expected.push_back(17);  // before Enter
    EXPECT_EQ(shownLength, expected);
}

// --- The display of the entry ------------------------------------------------

TEST_F(LineEditor, CursorIsShownOnlyWhileWaitingWithTheShapeOfTheMode) {
    keys.onRead = [&] {
        // Any change to the screen must have been presented by the time the editor waits, or the
        // user would look at an old picture.
        EXPECT_EQ(display.lastPresented(), screen.image()) << "not presented before the wait";
        shown.push_back(cursor());
    };
    keys.typeLater("ab").typeLater(kIns).typeLater(kLeft).typeLater(kEnter);
    EXPECT_EQ(edit(3, 10), "ab");
    using enum CursorShape;
    // The five reads are before a, b, Ins, Left and Enter. The block appears after Ins, and Left
    // ends insert mode, so the underline is back before Enter. The extra parentheses keep the
    // macro from splitting the braces at their commas.
    EXPECT_EQ(shown, (std::vector<Cursor>{{3, 10, true, Underline},
                                          {3, 11, true, Underline},
                                          {3, 12, true, Underline},
                                          {3, 12, true, Block},
                                          {3, 11, true, Underline}}));
    // Enter hides the cursor again and moves it to the start of the next row.
    EXPECT_FALSE(screen.image().cursorVisible);
    EXPECT_EQ((std::pair{screen.row(), screen.column()}), (std::pair{4, 1}));
}

// The editor blanks the cells its entry gives up and no others.
TEST_F(LineEditor, LeavesOlderTextBeyondTheEntryAlone) {
    screen.moveCursor(5, 1);
    screen.writeText("0123456789", false);
    // "abcdef" covers 0 to 5. The two deletions pull "cdef" left and blank the two cells it
    // vacated, while "6789" stays.
    typeLater(keys, {"abcdef", kHome, kDel, kDel, kEnter});
    EXPECT_EQ(edit(5, 1), "cdef");
    EXPECT_EQ(cells(5, 1, 10), "cdef  6789");

    // "abc" overwrites "cde" of the first entry, and Esc blanks those three cells. The "f" was
    // never part of this entry and stays.
    typeLater(keys, {"abc", kEsc, kEnter});
    EXPECT_EQ(edit(5, 1), "");
    EXPECT_EQ(cells(5, 1, 10), "   f  6789");
}

// The result comes from what was typed, not from the screen: "XY" is returned although "CDEF"
// still stands beside it.
TEST_F(LineEditor, SecondEntryAtTheSamePlaceOvertypesTheFirst) {
    typeLater(keys, {"ABCDEF", kEnter, "XY", kEnter});
    EXPECT_EQ(edit(14, 44), "ABCDEF");
    EXPECT_EQ(edit(14, 44), "XY");
    EXPECT_EQ(cells(14, 44, 7), "XYCDEF ");
}

// Ten characters from column 71 end exactly in column 80, so the editing position wraps to the
// next row, where the cell under it is blanked.
TEST_F(LineEditor, EntryFillingARowWaitsOnABlankAtColumnOneOfTheNext) {
    screen.moveCursor(8, 1);
    screen.writeText("ZZ", false);
    watchCursor();
    typeLater(keys, {"0123456789", kEnter});
    EXPECT_EQ(edit(7, 71), "0123456789");
    EXPECT_EQ(shown.back(), (Cursor{8, 1, true, CursorShape::Underline}));
    // Just the first Z gives way to the blank under the cursor.
    EXPECT_EQ(cells(8, 1, 2), " Z");
    // The line end goes from where the editing position stood.
    EXPECT_EQ((std::pair{screen.row(), screen.column()}), (std::pair{9, 1}));
}

// Where Enter is pressed decides the row of the cursor afterwards, not how much of the entry is
// returned.
TEST_F(LineEditor, EnterInsideAnEntryUsesAllOfItAndEndsBelowThePosition) {
    typeLater(keys, {"abcdefgh", kLeft, kLeft, kLeft, kEnter});
    EXPECT_EQ(edit(10, 20), "abcdefgh");
    EXPECT_EQ((std::pair{screen.row(), screen.column()}), (std::pair{11, 1}));

    // On the first row of an entry that goes on to a second row.
    typeLater(keys, {"abcdefgh", kHome, kEnter});
    // Six characters fit in columns 75 to 80 and "gh" goes to row 16. Home is on row 15, so the
    // line end lands on row 16, at the start of the entry's own second row.
    EXPECT_EQ(edit(15, 75), "abcdefgh");
    EXPECT_EQ((std::pair{screen.row(), screen.column()}), (std::pair{16, 1}));
}

// "abcdef" fills row 10 from column 75 and "gh" begins row 11, so the third Left and the Right
// after it each cross the row boundary.
TEST_F(LineEditor, MovesAcrossRowsBothWays) {
    watchCursor();
    typeLater(keys, {"abcdefgh", kLeft, kLeft, kLeft, kRight, kWordLeft, kEnd, kEnter});
    EXPECT_EQ(edit(10, 75), "abcdefgh");
    // Before each key from the first Left on.
    const std::vector<std::pair<int, int>> expected = {{11, 3}, {11, 2},  {11, 1}, {10, 80},
                                                       {11, 1}, {10, 75}, {11, 3}};
    // Must stop the test if it fails: the subtraction below is unsigned and would wrap to a huge
    // index.
    ASSERT_GE(shown.size(), expected.size());
    std::vector<std::pair<int, int>> last;
    for (std::size_t i = shown.size() - expected.size(); i < shown.size(); ++i) {
        last.emplace_back(shown[i].row, shown[i].column);
    }
    EXPECT_EQ(last, expected);
}

// Rows 1 to 24 scroll and row 25 stays. The editor must move its remembered start from row 24 to
// row 23, or Home would go to the wrong row.
TEST_F(LineEditor, GrowingPastRow24ScrollsAndTheStartMovesUp) {
    screen.moveCursor(2, 1);
    screen.writeText("second row", false);
    screen.moveCursor(25, 1);
    screen.writeText("bottom", false);
    watchCursor();
    typeLater(keys, {"abcdefghij", kHome, kEnd, kHome, kEnter});
    EXPECT_EQ(edit(24, 75), "abcdefghij");
    EXPECT_EQ(cells(1, 1, 10), "second row");
    EXPECT_EQ(cells(23, 75, 6), "abcdef");
    EXPECT_EQ(cells(24, 1, 5), "ghij ");
    EXPECT_EQ(cells(25, 1, 6), "bottom");
    // The read before End, so the cursor as the first Home left it; the element after it shows
    // where End went.
    const auto& atHome = shown[shown.size() - 3];
    EXPECT_EQ((std::pair{atHome.row, atHome.column}), (std::pair{23, 75}));
    const auto& atEnd = shown[shown.size() - 2];
    EXPECT_EQ((std::pair{atEnd.row, atEnd.column}), (std::pair{24, 5}));
    // Enter came at Home on row 23, so the cursor goes to row 24 and nothing scrolls again.
    EXPECT_EQ((std::pair{screen.row(), screen.column()}), (std::pair{24, 1}));
}

// With the prompt on row 24 the screen scrolls twice, once to make room for the entry and once at
// Enter, which leaves the prompt on row 22 and the entry on row 23.
TEST_F(LineEditor, PromptEndingInColumn80StartsTheEntryOnTheNextRow) {
    struct Case {
        int promptRow;
        int entryRow;  ///< after the line end, which scrolls on row 24
        int cursorRow;
    };
    for (const Case c : {Case{5, 6, 7}, Case{24, 23, 24}}) {
        // Both cases share one screen, so the first one's text has to go.
        screen.clearScreen();
        screen.moveCursor(c.promptRow, 71);
        screen.writeText("0123456789", false);
        // Home stays on the entry's first cell, not on the prompt's last.
        typeLater(keys, {"xy", kHome, kEnter});
        // Called without a position, since the start must follow from where the prompt left the
        // cursor.
        EXPECT_EQ(edit(), "xy");
        EXPECT_EQ(cells(c.entryRow, 1, 3), "xy ") << "prompt on row " << c.promptRow;
        EXPECT_EQ(cells(c.entryRow - 1, 71, 10), "0123456789");
        EXPECT_EQ((std::pair{screen.row(), screen.column()}), (std::pair{c.cursorRow, 1}));
    }
}

// The bottom row is recorded before each of six reads: elements 0 to 2 precede the first switch,
// and 3, 4 and 5 show it on, off and on again.
TEST_F(LineEditor, CtrlTSwitchesTheFunctionKeyLineAndLeavesTheEntry) {
    std::vector<std::string> bottom;
    keys.onRead = [&] {
        bottom.push_back(cellsText(display.lastPresented(), 25, 1, 80));
        shown.push_back(cursor());
    };
    typeLater(keys, {"ab", ctrl('T'), ctrl('T'), ctrl('T'), kEnter});
    EXPECT_EQ(edit(9, 9), "ab");
    // Key n starts at index 8 * (n - 1), so 1 is at 0 and 9 at 64. The 10 at index 72 is set apart
    // because it takes two characters.
    std::string line(80, ' ');
    for (int key = 1; key <= 9; ++key)
        line[static_cast<std::size_t>(8 * (key - 1))] = static_cast<char>('0' + key);
    line.replace(72, 2, "10");
    EXPECT_EQ(bottom[3], line);
    EXPECT_EQ(bottom[4], std::string(80, ' '));
    EXPECT_EQ(bottom[5], line);
    EXPECT_TRUE(screen.functionKeyLine()) << "the flag outlives the entry";
    // Compares the cursor before the first Ctrl-T with that before Enter, its shape and visibility
    // included.
    EXPECT_EQ(shown[2], shown[5]) << "the cursor does not move";
}

// --- Ways out: break and the end of the input --------------------------------

class BreakKeys : public LineEditor, public ::testing::WithParamInterface<Key> {};

// A break leaves by an exception and, unlike Enter, moves to no new line.
TEST_P(BreakKeys, EndTheEntryWithTheCursorOnTheEditingPosition) {
    typeLater(keys, {"abc", kLeft, kIns});
    // Typed ahead, so both characters are still pending when the break key is read.
    keys.type("xy").type(GetParam());
    EXPECT_THROW(edit(12, 20), BreakRequest);
    // The pending characters went in first, inserted in the mode that was on.
    EXPECT_EQ(cells(12, 20, 6), "abxyc ");
    // The entry starts in column 20 and the position is 4, after "abxy", which gives column 24.
    EXPECT_EQ((std::pair{screen.row(), screen.column()}), (std::pair{12, 24}));
    EXPECT_FALSE(screen.image().cursorVisible);
    // Nothing is left in the script, so the break key itself was consumed.
    EXPECT_EQ(keys.remaining(), 0U);
}

INSTANTIATE_TEST_SUITE_P(CtrlCAndCtrlBreak, BreakKeys,
                         ::testing::Values(ctrl('C'), Key::named(SpecialKey::CtrlBreak)));

class EndOfInput : public LineEditor, public ::testing::WithParamInterface<bool> {};

// The parameter tells whether the input is redirected; both kinds must end the same way.
TEST_P(EndOfInput, PutsThePendingCharactersInAndIsFatalErrorAtTheCaller) {
    keys.setRedirected(GetParam());
    keys.typeLater("1").type("2").endInput();
    // Taken once and passed on, because the error must carry the location given to run. The
    // fixture's edit() would supply its own.
    const auto site = std::source_location::current();
    screen.moveCursor(18, 54);
    try {
        (void)EditLine(screen, keys).run(site);
        FAIL() << "no error";
    } catch (const FatalError& error) {
        EXPECT_EQ(error.number, 62);
        EXPECT_EQ(error.location, ErrorLocation::of(site));
    }
    EXPECT_EQ(cells(18, 54, 3), "12 ");
    // Two characters from column 54 leave the cursor in column 56 of the same row, with no line
    // end.
    EXPECT_EQ((std::pair{screen.row(), screen.column()}), (std::pair{18, 56}));
}

// Bool() yields false and then true: the keyboard first, then redirected input.
INSTANTIATE_TEST_SUITE_P(KeyboardAndRedirected, EndOfInput, ::testing::Bool());

}  // namespace
}  // namespace kelvane
