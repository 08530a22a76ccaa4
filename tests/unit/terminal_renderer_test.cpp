/*
 * Checks which bytes renderDifference sends to bring a terminal from one screen image to the next,
 * and what an emulated terminal shows after them. The images come from small builders that write
 * texts into a blank screen and place the cursor. A TerminalFrame carries what the renderer knows
 * of the terminal from call to call, so the bytes of one call have to be fed before those of the
 * next. Some tests compare the exact bytes of single steps; others play long sequences of images
 * and compare cells and cursor after each step.
 */
#include "platform/terminal/terminal_renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "emulated_terminal.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/terminal_sequences.h"

namespace kelvane {
namespace {

using testing_terminal::EmulatedTerminal;

// The cells hold spaces, not zeros. The cursor fields keep the defaults of ScreenImage, and the
// cases below count on a hidden cursor there.
ScreenImage blankScreen() {
    ScreenImage image;
    for (auto& row : image.cells) row.fill(' ');
    return image;
}

// Rows and columns count from 1 and each byte fills one cell, so the text is taken as CP437 codes
// and not as UTF-8. Nothing clips or wraps here: the text has to end by column 80.
void writeAt(ScreenImage& image, int row, int column, std::string_view text) {
    for (const char c : text) image.at(row, column++) = static_cast<std::uint8_t>(c);
}

// The image is taken by value, so a caller can store the result as one step and go on changing its
// own image for the next.
ScreenImage withCursor(ScreenImage image, int row, int column, bool visible,
                       CursorShape shape = CursorShape::Underline) {
    image.cursorRow = row;
    image.cursorColumn = column;
    image.cursorVisible = visible;
    image.cursorShape = shape;
    return image;
}

/// The frame after `image` has been drawn on a terminal of unknown content.
TerminalFrame drawnFrame(const ScreenImage& image, const RenderOptions& options = {}) {
    // A default frame knows nothing of the terminal, so this is a full draw. Its bytes are
    // dropped; only the state they lead to is kept.
    TerminalFrame frame;
    renderDifference(frame, image, options);
    return frame;
}

/// What an operator sees on the terminal matches the image: every cell, and
/// the cursor while it is shown.
void expectShows(const EmulatedTerminal& terminal, const ScreenImage& image,
                 const RenderOptions& options) {
    const bool utf8 = options.utf8;
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            const std::uint8_t code = image.at(row, column);
            // The expected value comes from the CP437 tables, so a failure tells that a code
            // landed in the wrong place or was not sent, not that a table entry is the wrong
            // glyph.
            const char32_t expected =
                utf8 ? cp437ToUnicode(code) : static_cast<char32_t>(cp437Ascii(code));
            // A fatal failure leaves only this function, at the first wrong cell. A caller with
            // more steps to play has to ask HasFatalFailure itself.
            ASSERT_EQ(terminal.cell(row, column), expected)
                << "row " << row << " column " << column << " code " << int{code};
        }
    }
    ASSERT_EQ(terminal.cursorVisible(), image.cursorVisible);
    // While hidden, the cursor may stand anywhere: the renderer saves the move, as
    // HidingComesFirstAndNeedsNoMove expects.
    if (image.cursorVisible) {
        EXPECT_EQ(terminal.cursorRow(), image.cursorRow);
        // An image may put the cursor past the end of the row, where a terminal has no cell; it is
        // then shown in column 80.
        EXPECT_EQ(terminal.cursorColumn(), std::min(image.cursorColumn, kScreenColumns));
        // The emulator knows only the DECSCUSR shapes, not the Linux console's own.
        if (options.cursorStyle != CursorStyle::Decscusr) return;
        EXPECT_EQ(terminal.cursorShape(), image.cursorShape == CursorShape::Block
                                              ? VTERM_PROP_CURSORSHAPE_BLOCK
                                              : VTERM_PROP_CURSORSHAPE_UNDERLINE);
    }
}

/// Whatever a terminal showed before the program: text, colours, a scroll region.
void fillWithLeftovers(EmulatedTerminal& terminal) {
    // Leaves a red background, a scroll region of rows 5 to 10 and a hidden cursor. A first draw
    // that did not lift the region or show the cursor again would fail in expectShows; the colour
    // is not compared there.
    terminal.feed("\x1b[41mleft over\r\n\x1b[5;10r\x1b[?25l more");
}

// ---------------------------------------------------------------------------
// Exact bytes for the steps that matter: what a keystroke, a cursor change or
// an awkward cell costs.

struct StepCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    // The images are functions, called when the test runs. The second one is called twice, for
    // rendering and for comparing, so it has to return the same image each time.
    std::function<ScreenImage()> before;
    std::function<ScreenImage()> after;
    std::string bytes;
    RenderOptions options{};
};

// The prompt takes columns 1 and 2 and the entry starts in column 3, so the cursor stands behind
// an entry of n characters in column 3 + n: "12" gives column 5.
ScreenImage promptWithEntry(std::string_view entry, int cursorColumn,
                            CursorShape shape = CursorShape::Underline) {
    ScreenImage image = blankScreen();
    writeAt(image, 5, 1, "? ");
    writeAt(image, 5, 3, entry);
    return withCursor(image, 5, cursorColumn, true, shape);
}

struct Placed {
    int row;
    int column;
    // Only a view: the string behind it has to live until screenWith returns. Literals do, and so
    // do temporaries such as std::string(60, 'a') written in the call itself.
    std::string_view text;
};

// Texts are written in the order given, so a later one wins where two overlap.
ScreenImage screenWith(std::initializer_list<Placed> texts) {
    ScreenImage image = blankScreen();
    for (const Placed& text : texts) writeAt(image, text.row, text.column, text.text);
    return image;
}

/// Laid out as the program's title screen and main menu are.
ScreenImage titleLayout() {
    return screenWith({{8, 28, "||||| Kelvane |||||"},
                       {10, 28, "    Version 1.1    "},
                       {12, 28, "    Written By    "},
                       {14, 28, "The Kelvane Project"},
                       {16, 28, "(C) 2026 Kelvane Co."}});
}

ScreenImage menuLayout() {
    // The last text starts in column 25 and has 29 characters with its trailing space, so it ends
    // in column 53 and the cursor waits in column 54.
    return withCursor(screenWith({{1, 1, "12-22-2026"},
                                  {1, 73, "17:25:08"},
                                  {2, 29, "||||| Kelvane |||||"},
                                  {3, 29, "    Version 1.1    "},
                                  {9, 30, "    Main Menu"},
                                  {10, 30, "    ---------"},
                                  {12, 23, "1  Print Barcodes Using Scanner"},
                                  {13, 23, "2  Print Barcodes Using Keyboard"},
                                  {14, 23, "3  Exit Program"},
                                  {18, 25, "Please Select Desired Option "}}),
                      18, 54, true);
}

std::vector<StepCase> stepCases() {
    // Fills columns 3 to 59, which puts the cursor in column 60. Going back to column 2 takes 4
    // bytes as CR and one step forward, but 5 as a move of 58 to the left.
    const auto longEntry = std::string(57, 'x');
    return {
        {"TypedCharacterAtTheEndIsTheGlyphAlone", [] { return promptWithEntry("1", 4); },
         [] { return promptWithEntry("12", 5); }, "2"},
        {"BackspaceAtTheEndIsThreeBytes", [] { return promptWithEntry("12", 5); },
         [] { return promptWithEntry("1", 4); }, "\b \b"},
        {"CursorLeftByOneIsOneBackspace", [] { return promptWithEntry("12", 5); },
         [] { return promptWithEntry("12", 4); }, "\b"},
        {"FarLeftIsCarriageReturnAndShortForward", [=] { return promptWithEntry(longEntry, 60); },
         [=] { return promptWithEntry(longEntry, 2); }, "\r\x1b[C"},
        {"InsertModeChangesOnlyTheShape", [] { return promptWithEntry("12", 4); },
         [] { return promptWithEntry("12", 4, CursorShape::Block); }, "\x1b[2 q"},
        {"LinuxConsoleBlockIsTheLowerHalf", [] { return promptWithEntry("12", 4); },
         [] { return promptWithEntry("12", 4, CursorShape::Block); }, "\x1b[?4c",
         RenderOptions{.cursorStyle = CursorStyle::LinuxConsole}},
        {"LinuxConsoleUnderline", [] { return blankScreen(); },
         [] { return withCursor(blankScreen(), 1, 2, true); }, "\x1b[C\x1b[?2c\x1b[?25h",
         RenderOptions{.cursorStyle = CursorStyle::LinuxConsole}},
        {"UnchangedImageCostsNothing", [] { return promptWithEntry("12", 5); },
         [] { return promptWithEntry("12", 5); }, ""},
        {"HidingComesFirstAndNeedsNoMove", [] { return promptWithEntry("12", 5); },
         [] { return withCursor(promptWithEntry("12", 5), 6, 1, false); }, "\x1b[?25l"},
        {"ShowingSetsPlaceShapeAndVisibility", [] { return blankScreen(); },
         [] { return withCursor(blankScreen(), 10, 20, true); }, "\x1b[10;20H\x1b[4 q\x1b[?25h"},
        {"CursorPastTheEndOfTheRowIsShownInColumn80",
         [] { return withCursor(blankScreen(), 7, 1, true); },
         [] { return withCursor(blankScreen(), 7, kPastEndColumn, true); }, "\x1b[79C"},
        {"TypingInColumn80ThenCursorPositionForTheNextRow",
         [] { return withCursor(blankScreen(), 5, 80, true); },
         [] {
             // After a glyph in column 80 the terminal may hold back the wrap, so where the cursor
             // really stands is uncertain. The way to row 6 is therefore an absolute position, not
             // CR and LF.
             ScreenImage image = withCursor(blankScreen(), 6, 1, true);
             image.at(5, 80) = 'x';
             return image;
         },
         "x\x1b[6H"},
        {"NothingRelativeAfterColumn80", [] { return blankScreen(); },
         [] {
             // LF and 79 columns forward cost 6 bytes, one less than the absolute position of row
             // 2, column 80. Behind the X only an absolute move will do, although row 3 is the
             // very next one.
             ScreenImage image = blankScreen();
             image.at(2, 80) = 'X';
             image.at(3, 1) = 'Y';
             return image;
         },
         "\n\x1b[79CX\x1b[3HY"},
        {"LastCellOfRow25IsWrittenWithoutWrap", [] { return blankScreen(); },
         [] {
             // A glyph in the bottom right cell could scroll the whole screen on a terminal that
             // wraps at once. Autowrap is switched off around it and on again afterwards.
             ScreenImage image = blankScreen();
             image.at(25, 80) = 'Z';
             return image;
         },
         "\x1b[25;80H\x1b[?7lZ\x1b[?7h"},
        {"ControlCodesInCellsAreGlyphs", [] { return withCursor(blankScreen(), 3, 1, true); },
         [] {
             // The four codes fill columns 1 to 4, and writing them leaves the cursor in column 5,
             // where the image wants it. The expected bytes are thus the glyphs alone.
             ScreenImage image = withCursor(blankScreen(), 3, 5, true);
             writeAt(image, 3, 1, "\x1b\x07\x0d\x0a");
             return image;
         },
         "←•♪◙"},
        {"ControlCodesWithoutUtf8AreAsciiStandIns",
         [] { return withCursor(blankScreen(), 3, 1, true); },
         [] {
             // The last code lies above ASCII, so both control codes and the upper half of the
             // code page have to be replaced.
             ScreenImage image = withCursor(blankScreen(), 3, 5, true);
             writeAt(image, 3, 1, "\x1b\x07\x0d\xc9");
             return image;
         },
         "<.*+", RenderOptions{.utf8 = false, .scrollTextArea = true}},
        {"CodeZeroOverABlankLooksTheSame", [] { return blankScreen(); },
         [] {
             // Code 0 is drawn as a blank, so the image differs but the screen does not, and no
             // byte may be sent.
             ScreenImage image = blankScreen();
             image.at(9, 9) = 0;
             return image;
         },
         ""},
        // Which way wins: clearing, erasing below, erasing a row's end, start,
        // both or all of it, or writing the cells (the cases above).
        {"ClearingBeatsErasingEveryRowAndScrolling",
         [] { return withCursor(titleLayout(), 1, 1, true); },
         [] {
             // The title has texts on five rows, and each would need a move and an erase. Clearing
             // takes 4 bytes and leaves the cursor in row 1, column 1, where "Menu" starts.
             return withCursor(screenWith({{1, 1, "Menu"}}), 1, 5, true);
         },
         "\x1b[2JMenu"},
        {"ErasingBelowKeepsTheRowsAbove",
         [] {
             // Clearing would mean writing the 120 characters of rows 1 and 2 again. The rows that
             // go are 10, 12 and 16, and the cursor already stands at the start of row 10, so one
             // erase of 3 bytes does it.
             ScreenImage image = screenWith({{1, 1, std::string(60, 'a')},
                                             {2, 1, std::string(60, 'b')},
                                             {10, 1, "Scan Converter  1"},
                                             {12, 1, "Barcode 123 Has Been Printed"},
                                             {16, 5, "more"}});
             return withCursor(image, 10, 1, true);
         },
         [] {
             ScreenImage image =
                 screenWith({{1, 1, std::string(60, 'a')}, {2, 1, std::string(60, 'b')}});
             return withCursor(image, 10, 1, true);
         },
         "\x1b[J"},
        {"ErasingTheEndOfARow",
         [] {
             // The cursor stands in column 6, right behind "Hello". Erasing to the end of the row
             // includes the cursor's own cell, so no move is needed before it or after.
             return withCursor(screenWith({{5, 1, "Hello world, how are you"}}), 5, 6, true);
         },
         [] {
             return withCursor(screenWith({{5, 1, "Hello"}}), 5, 6, true);
         },
         "\x1b[K"},
        {"ErasingTheStartOfARow",
         [] {
             // Erasing to the start includes the cursor's cell too: from column 20 it blanks
             // columns 1 to 20 and leaves "Hello" in 21 to 25.
             return withCursor(screenWith({{5, 1, std::string(20, 'x') + "Hello"}}), 5, 20, true);
         },
         [] {
             return withCursor(screenWith({{5, 21, "Hello"}}), 5, 20, true);
         },
         "\x1b[1K"},
        {"ErasingBothEndsAroundTheText",
         [] {
             // The backspace goes to column 29 and the erase blanks 1 to 29. The space then steps
             // to column 30 for "Hi", and from column 32 the rest of the row is erased. The long
             // row 1 makes clearing the screen the dearer way.
             return withCursor(
                 screenWith({{1, 1, std::string(60, 'a')}, {5, 1, std::string(60, 'x')}}), 5, 30,
                 true);
         },
         [] {
             return withCursor(screenWith({{1, 1, std::string(60, 'a')}, {5, 30, "Hi"}}), 5, 32,
                               true);
         },
         "\b\x1b[1K Hi\x1b[K"},
        // An emptied row is erased from column 1: CR gets there in one byte.
        {"ErasingAnEmptiedRowFromColumnOne",
         [] {
             // Two rows down from row 18 is row 20, the only one that changes. The way back takes
             // 8 bytes as an absolute position, but 9 as a move up and a move right.
             return withCursor(screenWith({{18, 1, "Option ? 5"},
                                           {20, 23, "Oprtion Out of Range, Please Reenter"}}),
                               18, 11, true);
         },
         [] {
             return withCursor(screenWith({{18, 1, "Option ? 5"}}), 18, 11, true);
         },
         "\r\n\n\x1b[K\x1b[18;11H"},
        {"CloseChangesRewriteTheCellBetween",
         [] {
             ScreenImage image = blankScreen();
             writeAt(image, 4, 1, "abcdef");
             return image;
         },
         [] {
             // The first draw left the cursor in column 7, so 5 to the left is column 2. Writing
             // the unchanged "c" again costs one byte, where stepping over it would cost three.
             ScreenImage image = blankScreen();
             writeAt(image, 4, 1, "aXcYef");
             return image;
         },
         "\x1b[5DXcY"},
    };
}

// GoogleTest finds this by argument lookup and prints the name in its messages instead of a dump
// of the struct's bytes.
void PrintTo(const StepCase& step, std::ostream* os) { *os << step.name; }

class RenderStep : public testing::TestWithParam<StepCase> {};

// Draws the first image over leftovers, then checks the second step twice: by its exact bytes and
// by what the terminal shows. The byte check is not fatal, so the screen is compared even when the
// bytes differ.
TEST_P(RenderStep, SendsExactlyTheseBytesAndTheTerminalShowsTheImage) {
    const StepCase& step = GetParam();
    EmulatedTerminal terminal(kScreenRows, kScreenColumns);
    fillWithLeftovers(terminal);
    TerminalFrame frame;
    // The frame and the terminal have to move on together; without this feed the second difference
    // would be applied to a screen the frame does not describe.
    terminal.feed(renderDifference(frame, step.before(), step.options));
    const std::string bytes = renderDifference(frame, step.after(), step.options);
    EXPECT_EQ(bytes, step.bytes);
    terminal.feed(bytes);
    expectShows(terminal, step.after(), step.options);
}

INSTANTIATE_TEST_SUITE_P(TerminalRenderer, RenderStep, testing::ValuesIn(stepCases()),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(TerminalRenderer, TheLinuxConsoleHasItsOwnCursorShapes) {
    // A suffix after "linux" still counts as the console, while "linux" further back in the name,
    // as in "screen.linux", does not.
    const struct {
        const char* term;
        CursorStyle style;
    } cases[] = {
        {"linux", CursorStyle::LinuxConsole},
        {"linux-16color", CursorStyle::LinuxConsole},
        {"xterm-256color", CursorStyle::Decscusr},
        {"screen.linux", CursorStyle::Decscusr},
        {"", CursorStyle::Decscusr},
    };
    for (const auto& sample : cases) {
        EXPECT_EQ(cursorStyleFor(sample.term), sample.style) << sample.term;
    }
}

TEST(TerminalRenderer, FirstDrawResetsClearsAndWritesOnlyTheNonBlankCells) {
    ScreenImage image = blankScreen();
    writeAt(image, 1, 1, "AB");
    writeAt(image, 3, 5, "C");
    TerminalFrame frame;
    // Attributes are reset before the clear, because many terminals fill erased cells with the
    // current background colour. The move to row 3 shows that the blanks between the texts are not
    // written.
    EXPECT_EQ(renderDifference(frame, image, {}),
              "\x1b[?25l\x1b[0m\x1b[r\x1b[H\x1b[2JAB\x1b[3;5HC");
    // The first call recorded in the frame what it sent, so the same image again costs nothing.
    EXPECT_EQ(renderDifference(frame, image, {}), "");
}

TEST(TerminalRenderer, AnInvalidatedFrameIsDrawnWholeAgain) {
    ScreenImage image = withCursor(blankScreen(), 2, 3, true);
    writeAt(image, 1, 1, "Menu");
    TerminalFrame frame = drawnFrame(image);
    frame = TerminalFrame::unknown();
    // The text leaves the cursor in column 5 of row 1; ESC D goes down one row in the same column
    // and two backspaces reach column 3. The literal is split before the D because D is a hex
    // digit and would be read as part of the \x1b escape.
    EXPECT_EQ(renderDifference(frame, image, {}),
              "\x1b[0m\x1b[r\x1b[H\x1b[2JMenu\x1b"
              "D\b\b\x1b[4 q\x1b[?25h");
}

/// Rows 1 to 24 each with their own text, row 25 the function-key line.
ScreenImage numberedLines(int first) {
    ScreenImage image = blankScreen();
    for (int row = 1; row <= 24; ++row) {
        // The number is first + row - 1, so row 1 of numberedLines(2) equals row 2 of
        // numberedLines(1). Images whose first lines differ by one are one scroll apart.
        writeAt(image, row, 1, "Line " + std::to_string(first + row - 1) + " of the text area");
    }
    writeAt(image, 25, 1, "1       2       3");
    return image;
}

TEST(TerminalRenderer, ALineEndOnRow24ScrollsTheTextAreaInsteadOfRedrawing) {
    TerminalFrame frame = drawnFrame(numberedLines(1));
    ScreenImage next = numberedLines(2);
    writeAt(next, 24, 1, std::string(80, ' '));
    writeAt(next, 24, 1, "New");
    // The region of rows 1 to 24 keeps the function-key line in place while ESC D on row 24
    // scrolls. Resetting the region sends the cursor home, so row 24 has to be addressed a second
    // time.
    EXPECT_EQ(renderDifference(frame, next, {}),
              "\x1b[1;24r\x1b[24H\x1b"
              "D\x1b[r\x1b[24HNew");

    // Each way needs a frame of its own, since rendering moves the frame on to the new image.
    TerminalFrame plain = drawnFrame(numberedLines(1));
    const std::string redrawn =
        renderDifference(plain, next, RenderOptions{.utf8 = true, .scrollTextArea = false});
    TerminalFrame scrolled = drawnFrame(numberedLines(1));
    // The scrolled step is the 25 bytes checked above, so the redraw has to take more than 100.
    EXPECT_LT(renderDifference(scrolled, next, {}).size() * 4, redrawn.size());
}

TEST(TerminalRenderer, TheMenuAfterTheTitleCostsNoMoreThanAClearAndTheMenuOnABlankScreen) {
    TerminalFrame afterTitle = drawnFrame(titleLayout());
    // The same cursor on both, so that only the cells make the difference.
    TerminalFrame blank = drawnFrame(blankScreen());
    blank.positionKnown = afterTitle.positionKnown;
    blank.row = afterTitle.row;
    blank.column = afterTitle.column;
    const std::string fromTitle = renderDifference(afterTitle, menuLayout(), {});
    const std::string fromBlank = renderDifference(blank, menuLayout(), {});
    EXPECT_EQ(fromTitle.find(sequences::kTextAreaScrollRegion), std::string::npos);
    // Clearing and then drawing as on a blank screen is always open to the renderer, so this is
    // the most the step may cost, whatever way it picks.
    EXPECT_LE(fromTitle.size(), fromBlank.size() + sequences::kClearScreen.size());
}

TEST(TerminalRenderer, NoCellCodeReachesTheTerminalAsAControlCode) {
    for (const bool utf8 : {true, false}) {
        const RenderOptions options{.utf8 = utf8, .scrollTextArea = true};
        for (int code = 0; code < 256; ++code) {
            // The cell held another code, and the cursor is already there: the
            // bytes are the cell's alone.
            ScreenImage before = withCursor(blankScreen(), 12, 40, true);
            // The neighbouring code wraps round: for 255 the cell held 0 before.
            before.at(12, 40) = static_cast<std::uint8_t>(code + 1);
            TerminalFrame frame = drawnFrame(before, options);
            ScreenImage next = withCursor(blankScreen(), 12, 41, true);
            next.at(12, 40) = static_cast<std::uint8_t>(code);
            const std::string bytes = renderDifference(frame, next, options);
            SCOPED_TRACE(testing::Message() << "code " << code << (utf8 ? " utf8" : " ascii"));
            ASSERT_FALSE(bytes.empty());
            // Bytes from 0x80 up pass the first check, as they are parts of UTF-8 glyphs. In ASCII
            // mode they are refused, and in UTF-8 the pair is looked at as well, since C2 followed
            // by less than A0 would be a control code.
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                const auto byte = static_cast<unsigned char>(bytes[i]);
                EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << "byte " << int{byte};
                if (!utf8) {
                    EXPECT_LT(byte, 0x80);
                }
                // C1 controls in UTF-8 are C2 80 to C2 9F.
                if (byte == 0xC2 && i + 1 < bytes.size()) {
                    EXPECT_GE(static_cast<unsigned char>(bytes[i + 1]), 0xA0);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Sequences of images, rendered one after the other into a real terminal
// emulator: after every step it must show exactly the image.

using Steps = std::vector<ScreenImage>;

struct EmulatedCase {
    const char* name;
    // Builds the whole sequence of images when the test runs. Each image is a full screen, not a
    // change to the one before.
    std::function<Steps()> steps;
    bool utf8 = true;
};

/// A small pseudo-random source, the same on every run.
class Sequence {
  public:
    explicit Sequence(std::uint32_t seed) : state_(seed) {}
    // Returns 0 to limit - 1; the limit must be above 0, as it is the divisor. The low 8 bits are
    // dropped because they repeat after few steps in a generator of this kind. Each call moves the
    // state on, so one more call in a builder changes the rest of its sequence.
    int below(int limit) {
        state_ = state_ * 1664525U + 1013904223U;
        return static_cast<int>((state_ >> 8) % static_cast<std::uint32_t>(limit));
    }

  private:
    // Unsigned, so that the multiplication wraps round at 32 bits in a defined way.
    std::uint32_t state_;
};

Steps typingSession() {
    Steps steps;
    ScreenImage image = blankScreen();
    writeAt(image, 1, 1, "12-22-2026");
    writeAt(image, 1, 73, "11:49:12");
    writeAt(image, 10, 30, "1. Scanner");
    writeAt(image, 11, 30, "2. Keyboard");
    writeAt(image, 20, 10, "Option ? ");
    steps.push_back(withCursor(image, 20, 19, true));
    // Type past column 80, back over it, then insert mode.
    int column = 19;
    // Ends by the break: columns 19 to 80 take 62 characters, and the next round finds column 81.
    for (int i = 0; i < 70; ++i) {
        if (column > 80) break;
        image.at(20, column) = static_cast<std::uint8_t>('a' + i % 26);
        ++column;
        // The character in column 80 moves the cursor to the start of row 21, as a wrap would,
        // while the text stays on row 20.
        steps.push_back(withCursor(image, column > 80 ? 21 : 20, column > 80 ? 1 : column, true));
    }
    for (int i = 0; i < 5; ++i) {
        // The column starts at 81 here, so the first round blanks column 80 and the fifth column
        // 76.
        --column;
        image.at(20, column) = ' ';
        steps.push_back(withCursor(image, 20, column, true));
    }
    steps.push_back(withCursor(image, 20, column, true, CursorShape::Block));
    steps.push_back(withCursor(image, 21, 1, false));
    return steps;
}

Steps everyCodeInEveryCell() {
    Steps steps;
    for (int shift = 0; shift < 3; ++shift) {
        ScreenImage image = blankScreen();
        for (int row = 1; row <= kScreenRows; ++row) {
            for (int column = 1; column <= kScreenColumns; ++column) {
                // Codes follow each other from cell to cell, so the 2000 cells of one image run
                // through all 256 codes. The shift changes each cell from one image to the next:
                // row 1, column 1 holds 81, then 88, then 95.
                image.at(row, column) =
                    static_cast<std::uint8_t>((row * kScreenColumns + column + shift * 7) % 256);
            }
        }
        steps.push_back(withCursor(image, 25, kPastEndColumn, shift == 1));
    }
    steps.push_back(blankScreen());  // cleared again: every glyph must go
    return steps;
}

Steps randomChanges(std::uint32_t seed) {
    Sequence random(seed);
    Steps steps;
    ScreenImage image = blankScreen();
    for (int step = 0; step < 60; ++step) {
        // About one step in four changes up to 300 cells, the others at most 11. With none, only
        // the cursor may differ. The image is kept from step to step, so changes pile up.
        const int changes = random.below(4) == 0 ? 300 : random.below(12);
        for (int i = 0; i < changes; ++i) {
            image.at(1 + random.below(kScreenRows), 1 + random.below(kScreenColumns)) =
                static_cast<std::uint8_t>(random.below(256));
        }
        image.cursorRow = 1 + random.below(kScreenRows);
        image.cursorColumn = 1 + random.below(kPastEndColumn);
        image.cursorVisible = random.below(3) != 0;
        image.cursorShape = random.below(2) == 0 ? CursorShape::Underline : CursorShape::Block;
        steps.push_back(image);
    }
    return steps;
}

/// Screens of a few texts each, as the program's are: from one step to the
/// next the screen is cleared, scrolled, or loses the end or the start of a
/// row, and new texts land at random places, so that every way of getting from
/// one image to the next is taken.
Steps randomLayouts(std::uint32_t seed) {
    Sequence random(seed);
    Steps steps;
    ScreenImage image = blankScreen();
    for (int step = 0; step < 120; ++step) {
        const int row = 1 + random.below(kScreenRows);
        const int column = 1 + random.below(kScreenColumns);
        // The row that cases 2 and 3 cut; the other cases do not use it.
        auto& cells = image.cells[static_cast<std::size_t>(row - 1)];
        switch (random.below(6)) {
            case 0:
                image = blankScreen();
                break;
            case 1: {
                const int count = 1 + random.below(3);
                // Goes from the top down, so each row is read before it is overwritten. With a
                // count of 2, row 1 takes row 3, row 22 takes row 24, and rows 23 and 24 become
                // blank. Row 25 stays, as below a scroll region.
                for (int r = 1; r <= 24; ++r) {
                    image.cells[static_cast<std::size_t>(r - 1)] =
                        r + count <= 24 ? image.cells[static_cast<std::size_t>(r + count - 1)]
                                        : blankScreen().cells[0];
                }
                break;
            }
            case 2:
                // Blanks from the column itself to the end of the row; the index is one less than
                // the column.
                std::fill(cells.begin() + column - 1, cells.end(), ' ');
                break;
            case 3:
                // Blanks up to and including the column, which is what an erase to the start of
                // the row does.
                std::fill(cells.begin(), cells.begin() + column, ' ');
                break;
            case 4:
                for (int r = row; r <= kScreenRows; ++r) {
                    image.cells[static_cast<std::size_t>(r - 1)].fill(' ');
                }
                break;
            default:
                break;
        }
        for (int texts = random.below(4); texts > 0; --texts) {
            const int textRow = 1 + random.below(kScreenRows);
            const int textColumn = 1 + random.below(kScreenColumns);
            // Cut so that the text ends by column 80: from column 75 at most 6 characters fit.
            const int length = std::min(1 + random.below(30), kScreenColumns + 1 - textColumn);
            for (int i = 0; i < length; ++i) {
                // Gives 33 to 255, so a text holds no space and no code below it.
                image.at(textRow, textColumn + i) =
                    static_cast<std::uint8_t>(33 + random.below(223));
            }
        }
        image.cursorRow = 1 + random.below(kScreenRows);
        image.cursorColumn = 1 + random.below(kPastEndColumn);
        image.cursorVisible = random.below(3) != 0;
        steps.push_back(image);
    }
    return steps;
}

/// Line ends on row 24, one or several between two presents.
Steps scrollingReport() {
    Steps steps;
    Sequence random(7);
    int first = 1;
    for (int step = 0; step < 30; ++step) {
        // One line further each step, and on each fifth step 1 to 6 lines at once.
        first += 1 + (step % 5 == 4 ? random.below(6) : 0);
        ScreenImage image = numberedLines(first);
        // Marks the last cell of the scrolled area. Once scrolled, the old mark stands higher up,
        // where the new image has a blank, so it has to be erased there.
        image.at(24, 80) = '#';
        steps.push_back(withCursor(image, 24, 1, step % 2 == 0));
    }
    return steps;
}

Steps lastColumnOfEveryRow() {
    Steps steps;
    ScreenImage image = blankScreen();
    for (int row = 1; row <= kScreenRows; ++row) {
        // The marks of earlier rows stay, so the codes 177 to 201 build up down the right edge,
        // with the cursor past the end of the row each time.
        image.at(row, 80) = static_cast<std::uint8_t>(176 + row);
        steps.push_back(withCursor(image, row, kPastEndColumn, true));
    }
    for (int row = kScreenRows; row >= 1; --row) {
        // On the way back up, two glyphs side by side end in column 80, starting with the bottom
        // right cell.
        image.at(row, 79) = 'x';
        image.at(row, 80) = 'y';
        steps.push_back(withCursor(image, row, 80, row % 2 == 0, CursorShape::Block));
    }
    return steps;
}

void PrintTo(const EmulatedCase& scenario, std::ostream* os) { *os << scenario.name; }

class EmulatedSteps : public testing::TestWithParam<EmulatedCase> {};

TEST_P(EmulatedSteps, TheTerminalShowsEveryImage) {
    const EmulatedCase& scenario = GetParam();
    const RenderOptions options{.utf8 = scenario.utf8, .scrollTextArea = true};
    EmulatedTerminal terminal(kScreenRows, kScreenColumns);
    fillWithLeftovers(terminal);
    // One frame serves the whole sequence, so a wrong idea of the screen in one step is carried
    // into the later ones and can show there.
    TerminalFrame frame;
    int stepNumber = 0;
    for (const ScreenImage& image : scenario.steps()) {
        terminal.feed(renderDifference(frame, image, options));
        SCOPED_TRACE(testing::Message() << "step " << stepNumber++);
        expectShows(terminal, image, options);
        // The fatal failure only left expectShows. Without this the later steps would go on and
        // bury the first wrong one.
        if (testing::Test::HasFatalFailure()) return;
    }
}

// The seeds fix the random sequences, so a step number in a failure can be found again. The cases
// marked false repeat a builder with ASCII output.
INSTANTIATE_TEST_SUITE_P(
    TerminalRenderer, EmulatedSteps,
    testing::Values(EmulatedCase{"TypingSession", typingSession},
                    EmulatedCase{"EveryCodeInEveryCell", everyCodeInEveryCell},
                    EmulatedCase{"EveryCodeInAscii", everyCodeInEveryCell, false},
                    EmulatedCase{"RandomChanges", [] { return randomChanges(20261222); }},
                    EmulatedCase{"OtherRandomChanges", [] { return randomChanges(4711); }},
                    EmulatedCase{"RandomChangesInAscii", [] { return randomChanges(99); }, false},
                    EmulatedCase{"RandomLayouts", [] { return randomLayouts(1); }},
                    EmulatedCase{"OtherRandomLayouts", [] { return randomLayouts(2026); }},
                    EmulatedCase{"RandomLayoutsInAscii", [] { return randomLayouts(3); }, false},
                    EmulatedCase{
                        "TitleThenMenu",
                        [] {
                            return Steps{titleLayout(), menuLayout(), titleLayout(), blankScreen()};
                        }},
                    EmulatedCase{"ScrollingReport", scrollingReport},
                    EmulatedCase{"LastColumnOfEveryRow", lastColumnOfEveryRow}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace kelvane
