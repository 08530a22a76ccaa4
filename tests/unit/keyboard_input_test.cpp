/*
 * Runs the prompts of KeyboardInput with scripted keys and checks the value that the caller's
 * variable ends with, the cells and cursor of the screen, and the plain text record. Keys are
 * queued first, because readNumber and readText return only once an entry converts. A script
 * therefore has to end in an acceptable line or in a way out, Ctrl-C or the end of input, which
 * surface as BreakRequest and FatalError. Rejected entries leave the variable alone and ask again
 * lower down, scrolling the screen when the bottom is reached.
 */
#include "devices/keyboard_input.h"

#include <gtest/gtest.h>

#include <functional>
#include <source_location>
#include <string>

#include "devices/program_end_requests.h"
#include "fakes/fake_clock.h"
#include "fakes/recording_display.h"
#include "fakes/scripted_keyboard.h"

namespace kelvane {
namespace {

constexpr Key kEnter = Key::character(13);
constexpr Key kRight = Key::named(SpecialKey::Right);
constexpr Key kCtrlC = Key::character(3);

// The order of the members matters: the screen is built from the display and the clock, the input
// from the screen and the keys, and members are initialised in the order of declaration.
class KeyboardInputTest : public ::testing::Test {
  protected:
    // Reads the screen's current image, not the display's record, so it shows what remains after
    // scrolling and overwriting. Rows and columns count from 1.
    std::string cells(int row, int column, int length) const {
        return cellsText(screen.image(), row, column, length);
    }
    std::pair<int, int> cursorAt() const { return {screen.row(), screen.column()}; }
    /// Types a line at human speed and ends it with Enter.
    void typeLine(std::string_view text) { keys.typeLater(text).typeLater(kEnter); }

    RecordingDisplay display;
    FakeClock clock;
    TextScreen screen{display, clock};
    ScriptedKeyboard keys;
    KeyboardInput input{screen, keys};
};

// --- The application's prompts ------------------------------------------------

struct PromptCase {
    // Also becomes part of the test's name through the generator below, so it may hold only
    // letters, digits and underscores and must be unique in its table.
    std::string name;
    int row;
    int column;
    std::string prompt;
    PromptForm form;
    bool text;  ///< readText rather than readNumber
    // The start column plus the length of the prompt, plus 2 for a question's mark and blank: 25 +
    // 26 + 2 = 53 for the scan count.
    int entryColumn;
};

void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class ApplicationPrompts : public KeyboardInputTest,
                           public ::testing::WithParamInterface<PromptCase> {};

TEST_P(ApplicationPrompts, EntryBeginsWhereThePromptEnds) {
    const PromptCase& c = GetParam();
    screen.moveCursor(c.row, c.column);
    typeLine("25");
    if (c.text) {
        std::string text;
        input.readText(c.prompt, c.form, text);
        EXPECT_EQ(text, "25");
    } else {
        float value = 0.0F;
        input.readNumber(c.prompt, c.form, value);
        EXPECT_EQ(value, 25.0F);
    }
    // The question form adds its own mark and blank; the plain form adds nothing, so a prompt that
    // wants a question mark has to contain it.
    const std::string shown = c.prompt + (c.form == PromptForm::Question ? "? " : "");
    EXPECT_EQ(cells(c.row, c.column, static_cast<int>(shown.size())), shown);
    // The third cell must be blank, which shows that nothing was written after the entry.
    EXPECT_EQ(cells(c.row, c.entryColumn, 3), "25 ");
    EXPECT_EQ(cursorAt(), (std::pair{c.row + 1, 1}));
    EXPECT_FALSE(screen.image().cursorVisible);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ApplicationPrompts,
    ::testing::Values(PromptCase{"ScanCount", 12, 25, "How Many Barcodes to Scan ",
                                 PromptForm::Question, false, 53},
                      PromptCase{"PrintCount", 12, 26, "How Many Barcodes To Print?  ",
                                 PromptForm::Plain, false, 55},
                      PromptCase{"Data", 14, 26, "Please Enter Data ", PromptForm::Plain, true, 44},
                      PromptCase{"Option", 18, 25, "Please Select Desired Option ",
                                 PromptForm::Plain, false, 54},
                      PromptCase{"OptionAgain", 18, 52, "", PromptForm::Plain, false, 52},
                      PromptCase{"EmptyQuestion", 3, 1, "", PromptForm::Question, false, 3}),
    [](const auto& testCase) { return testCase.param.name; });

// Columns 70 to 80 take the first 11 of the 29 characters. The other 18 go to the next row, so the
// entry stands in column 19 there.
TEST_F(KeyboardInputTest, PromptWrapsWithoutALineEnd) {
    screen.moveCursor(5, 70);
    typeLine("1");
    float value = 0.0F;
    input.readNumber("Please Select Desired Option ", PromptForm::Plain, value);
    EXPECT_EQ(cells(5, 70, 11), "Please Sele");
    EXPECT_EQ(cells(6, 1, 19), "ct Desired Option 1");
    EXPECT_EQ(value, 1.0F);
}

// --- Rejected entries ----------------------------------------------------------

struct RejectionCase {
    std::string name;
    int row;  ///< where the first prompt is written, at column 25
    std::string entry;
    std::string message;  ///< empty: no message
    int entryRowAfter;    ///< the rejected entry's row once all is written
    int redoRow;
    int promptRow;
};

void PrintTo(const RejectionCase& c, std::ostream* os) { *os << c.name; }

class Rejections : public KeyboardInputTest, public ::testing::WithParamInterface<RejectionCase> {};

TEST_P(Rejections, WriteTheLinesAndAskAgainBelowThem) {
    const RejectionCase& c = GetParam();
    const std::string prompt = "Please Select Desired Option ";
    // Text on the row below the prompt shows what the rejection does to that row: it is passed
    // over and not erased.
    screen.moveCursor(c.row + 1, 1);
    screen.writeText("older text", false);
    screen.moveCursor(c.row, 25);
    typeLine(c.entry);
    typeLine("2");
    // Differs from both entries, so the final 2 can only come from the second line.
    float value = 42.0F;
    input.readNumber(prompt, PromptForm::Plain, value);
    EXPECT_EQ(value, 2.0F);

    const std::string blank(80, ' ');
    // Column 54 is the prompt's start at 25 plus its 29 characters.
    EXPECT_EQ(cells(c.entryRowAfter, 54, static_cast<int>(c.entry.size())), c.entry);
    if (c.message.empty()) {
        EXPECT_EQ(cells(c.entryRowAfter + 1, 1, 10), "older text");
    } else {
        // The message stands directly above the redo line, and the comparison covers the full 80
        // columns, so leftovers behind it would show.
        EXPECT_EQ(cells(c.redoRow - 1, 1, 80), c.message + blank.substr(c.message.size()));
    }
    EXPECT_EQ(cells(c.redoRow, 1, 80), "Redo from start" + blank.substr(15));
    EXPECT_EQ(cells(c.promptRow, 1, 30), prompt + "2");
    // The cursor goes one row down after the accepted entry, but never past row 24.
    EXPECT_EQ(cursorAt(), (std::pair{std::min(c.promptRow + 1, 24), 1}));
}

// Without a message, row 18 leads to redo on 20 and the prompt on 21; a message moves both down by
// one. From row 23 they would be 25 and 26, and the Enter after them needs row 27. The screen
// therefore scrolls by 3, which puts the entry on 20, redo on 22 and the prompt on 23.
INSTANTIATE_TEST_SUITE_P(
    Table, Rejections,
    ::testing::Values(RejectionCase{"Plain", 18, "abc", "", 18, 20, 21},
                      RejectionCase{"Comma", 18, "1,000", "", 18, 20, 21},
                      RejectionCase{"Overflow", 12, "1E39", "Overflow", 12, 15, 16},
                      RejectionCase{"TypeMismatch", 12, "7.5%", "Type mismatch", 12, 15, 16},
                      RejectionCase{"TypeMismatchLarge", 12, "40000%", "Type mismatch", 12, 15, 16},
                      // Near the bottom the line ends scroll the text area.
                      RejectionCase{"ScrollsAtTheBottom", 23, "x", "", 20, 22, 23},
                      RejectionCase{"ScrollsWithMessage", 22, "1E39", "Overflow", 19, 22, 23}),
    [](const auto& testCase) { return testCase.param.name; });

// A comma outside quotes rejects a text entry. Inside quotes it is part of the text, and the
// quotes are shown on the screen but not stored.
TEST_F(KeyboardInputTest, TextIsAskedAgainUntilItConverts) {
    screen.moveCursor(14, 26);
    typeLine("AB,CD");
    typeLine("\"AB,CD\"");
    std::string text = "old";
    input.readText("Please Enter Data ", PromptForm::Plain, text);
    EXPECT_EQ(text, "AB,CD");
    EXPECT_EQ(cells(14, 44, 5), "AB,CD");
    EXPECT_EQ(cells(16, 1, 15), "Redo from start");
    EXPECT_EQ(cells(17, 1, 25), "Please Enter Data \"AB,CD\"");
}

TEST_F(KeyboardInputTest, VariableIsUntouchedWhileEntriesAreRejected) {
    screen.moveCursor(10, 1);
    typeLine("1E39");
    // The second entry is cut off by Ctrl-C before Enter, so neither the rejected 1E39 nor the
    // unfinished 5 may reach the variable.
    keys.typeLater("5").typeLater(kCtrlC);
    float value = 42.0F;
    EXPECT_THROW(input.readNumber("", PromptForm::Question, value), BreakRequest);
    EXPECT_EQ(value, 42.0F);

    typeLine("AB,CD");
    keys.endInput();
    std::string text = "old";
    EXPECT_THROW(input.readText("", PromptForm::Plain, text), FatalError);
    EXPECT_EQ(text, "old");
}

// --- Right at the end of the entry adds a blank ----------------------------------

TEST_F(KeyboardInputTest, BlankAddedByRightIsTrimmedOutsideQuotesOnly) {
    struct Case {
        std::string typed;
        std::string text;
    };
    // The blank added at the end disappears from AB but stays after an opening quote, even though
    // that quote is never closed. A leading blank inside the quote is kept as well.
    for (const Case& c : {Case{"AB", "AB"}, Case{"\"AB", "AB "}, Case{"\" AB", " AB "}}) {
        screen.clearScreen();
        keys.typeLater(c.typed).typeLater(kRight).typeLater(kEnter);
        std::string text;
        input.readText("", PromptForm::Plain, text);
        EXPECT_EQ(text, c.text) << c.typed;
    }
    keys.typeLater("12").typeLater(kRight).typeLater(kEnter);
    float value = 0.0F;
    input.readNumber("", PromptForm::Plain, value);
    EXPECT_EQ(value, 12.0F);
}

// --- Ways out --------------------------------------------------------------------

TEST_F(KeyboardInputTest, EndOfInputIsFatalErrorAtTheCallersSite) {
    keys.setRedirected(true);
    keys.type("7").endInput();
    float value = 1.0F;
    // Taken once and passed explicitly, so that the location in the error can be compared with
    // exactly this one.
    const auto site = std::source_location::current();
    try {
        input.readNumber("How Many Barcodes to Scan ", PromptForm::Question, value, site);
        FAIL() << "no error";
    } catch (const FatalError& error) {
        EXPECT_EQ(error.number, 62);
        EXPECT_EQ(error.location, ErrorLocation::of(site));
    }
    EXPECT_EQ(value, 1.0F);
    EXPECT_EQ(cells(1, 1, 30), "How Many Barcodes to Scan ? 7 ");
}

TEST_F(KeyboardInputTest, PlainRecordHoldsPromptAndEntryOnly) {
    keys.typeLater("abX").typeLater(Key::character(8)).typeLater("c");
    // Home puts the cursor at the start before Enter, yet the whole entry is read. The record
    // shows neither this move nor the X that was deleted.
    keys.typeLater(Key::named(SpecialKey::Home)).typeLater(kEnter);
    std::string text;
    input.readText("Please Enter Data ", PromptForm::Plain, text);
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(display.record(), "Please Enter Data abc\n");
}

TEST_F(KeyboardInputTest, PlainRecordHoldsAnEntryCutShort) {
    struct Case {
        std::string name;
        std::function<void(ScriptedKeyboard&)> end;
        bool breaks;
    };
    const Case cases[] = {
        {"break", [](ScriptedKeyboard& k) { k.typeLater(kCtrlC); }, true},
        {"end of input", [](ScriptedKeyboard& k) { k.endInput(); }, false},
    };
    for (const Case& c : cases) {
        // Each case has its own display, screen and keyboard, so ended input and recorded text do
        // not carry over to the next one. Only the clock is shared.
        RecordingDisplay record;
        TextScreen plain(record, clock);
        ScriptedKeyboard typed;
        KeyboardInput reader(plain, typed);
        // Left puts the cursor inside the entry when it is cut short; the record must still hold
        // both letters.
        typed.typeLater("ab").typeLater(Key::named(SpecialKey::Left));
        c.end(typed);
        std::string text;
        try {
            reader.readText("Data ", PromptForm::Plain, text);
            // Records the failure without leaving the test, so the other case still runs.
            ADD_FAILURE() << c.name << ": returned";
        } catch (const BreakRequest&) {
            EXPECT_TRUE(c.breaks) << c.name;
        } catch (const FatalError&) {
            EXPECT_FALSE(c.breaks) << c.name;
        }
        // No line end follows, unlike after an entry that was finished with Enter.
        EXPECT_EQ(record.record(), "Data ab") << c.name;
    }
}

}  // namespace
}  // namespace kelvane
