#include "platform/terminal/terminal_renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "emulated_terminal.h"
#include "platform/terminal/cp437.h"

namespace kelvane {
namespace {

using testing_terminal::EmulatedTerminal;

ScreenImage blankScreen() {
    ScreenImage image;
    for (auto& row : image.cells) row.fill(' ');
    return image;
}

void writeAt(ScreenImage& image, int row, int column, std::string_view text) {
    for (const char c : text) image.at(row, column++) = static_cast<std::uint8_t>(c);
}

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
    TerminalFrame frame;
    renderDifference(frame, image, options);
    return frame;
}

// ---------------------------------------------------------------------------
// Exact bytes for the steps that matter: what a keystroke, a cursor change or
// an awkward cell costs.

struct StepCase {
    const char* name;
    std::function<ScreenImage()> before;
    std::function<ScreenImage()> after;
    std::string bytes;
    RenderOptions options{};
};

ScreenImage promptWithEntry(std::string_view entry, int cursorColumn,
                            CursorShape shape = CursorShape::Underline) {
    ScreenImage image = blankScreen();
    writeAt(image, 5, 1, "? ");
    writeAt(image, 5, 3, entry);
    return withCursor(image, 5, cursorColumn, true, shape);
}

std::vector<StepCase> stepCases() {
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
             ScreenImage image = withCursor(blankScreen(), 6, 1, true);
             image.at(5, 80) = 'x';
             return image;
         },
         "x\x1b[6H"},
        {"NothingRelativeAfterColumn80", [] { return blankScreen(); },
         [] {
             ScreenImage image = blankScreen();
             image.at(2, 80) = 'X';
             image.at(3, 1) = 'Y';
             return image;
         },
         "\n\x1b[79CX\x1b[3HY"},
        {"LastCellOfRow25IsWrittenWithoutWrap", [] { return blankScreen(); },
         [] {
             ScreenImage image = blankScreen();
             image.at(25, 80) = 'Z';
             return image;
         },
         "\x1b[25;80H\x1b[?7lZ\x1b[?7h"},
        {"ControlCodesInCellsAreGlyphs", [] { return withCursor(blankScreen(), 3, 1, true); },
         [] {
             ScreenImage image = withCursor(blankScreen(), 3, 5, true);
             writeAt(image, 3, 1, "\x1b\x07\x0d\x0a");
             return image;
         },
         "←•♪◙"},
        {"ControlCodesWithoutUtf8AreAsciiStandIns",
         [] { return withCursor(blankScreen(), 3, 1, true); },
         [] {
             ScreenImage image = withCursor(blankScreen(), 3, 5, true);
             writeAt(image, 3, 1, "\x1b\x07\x0d\xc9");
             return image;
         },
         "<.*+", RenderOptions{.utf8 = false, .scrollTextArea = true}},
        {"CodeZeroOverABlankLooksTheSame", [] { return blankScreen(); },
         [] {
             ScreenImage image = blankScreen();
             image.at(9, 9) = 0;
             return image;
         },
         ""},
        {"CloseChangesRewriteTheCellBetween",
         [] {
             ScreenImage image = blankScreen();
             writeAt(image, 4, 1, "abcdef");
             return image;
         },
         [] {
             ScreenImage image = blankScreen();
             writeAt(image, 4, 1, "aXcYef");
             return image;
         },
         "\x1b[5DXcY"},
    };
}

void PrintTo(const StepCase& step, std::ostream* os) { *os << step.name; }

class RenderStep : public testing::TestWithParam<StepCase> {};

TEST_P(RenderStep, SendsExactlyTheseBytes) {
    const StepCase& step = GetParam();
    TerminalFrame frame = drawnFrame(step.before(), step.options);
    EXPECT_EQ(renderDifference(frame, step.after(), step.options), step.bytes);
}

INSTANTIATE_TEST_SUITE_P(TerminalRenderer, RenderStep, testing::ValuesIn(stepCases()),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(TerminalRenderer, TheLinuxConsoleHasItsOwnCursorShapes) {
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
    EXPECT_EQ(renderDifference(frame, image, {}),
              "\x1b[?25l\x1b[0m\x1b[r\x1b[H\x1b[2JAB\x1b[3;5HC");
    EXPECT_EQ(renderDifference(frame, image, {}), "");
}

TEST(TerminalRenderer, AnInvalidatedFrameIsDrawnWholeAgain) {
    ScreenImage image = withCursor(blankScreen(), 2, 3, true);
    writeAt(image, 1, 1, "Menu");
    TerminalFrame frame = drawnFrame(image);
    frame = TerminalFrame::unknown();
    EXPECT_EQ(renderDifference(frame, image, {}),
              "\x1b[0m\x1b[r\x1b[H\x1b[2JMenu\x1b"
              "D\b\b\x1b[4 q\x1b[?25h");
}

/// Rows 1 to 24 each with their own text, row 25 the function-key line.
ScreenImage numberedLines(int first) {
    ScreenImage image = blankScreen();
    for (int row = 1; row <= 24; ++row) {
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
    EXPECT_EQ(renderDifference(frame, next, {}),
              "\x1b[1;24r\x1b[24H\x1b"
              "D\x1b[r\x1b[24HNew");

    TerminalFrame plain = drawnFrame(numberedLines(1));
    const std::string redrawn =
        renderDifference(plain, next, RenderOptions{.utf8 = true, .scrollTextArea = false});
    TerminalFrame scrolled = drawnFrame(numberedLines(1));
    EXPECT_LT(renderDifference(scrolled, next, {}).size() * 4, redrawn.size());
}

TEST(TerminalRenderer, NoCellCodeReachesTheTerminalAsAControlCode) {
    for (const bool utf8 : {true, false}) {
        const RenderOptions options{.utf8 = utf8, .scrollTextArea = true};
        for (int code = 0; code < 256; ++code) {
            // The cell held another code, and the cursor is already there: the
            // bytes are the cell's alone.
            ScreenImage before = withCursor(blankScreen(), 12, 40, true);
            before.at(12, 40) = static_cast<std::uint8_t>(code + 1);
            TerminalFrame frame = drawnFrame(before, options);
            ScreenImage next = withCursor(blankScreen(), 12, 41, true);
            next.at(12, 40) = static_cast<std::uint8_t>(code);
            const std::string bytes = renderDifference(frame, next, options);
            SCOPED_TRACE(testing::Message() << "code " << code << (utf8 ? " utf8" : " ascii"));
            ASSERT_FALSE(bytes.empty());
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
    std::function<Steps()> steps;
    bool utf8 = true;
};

/// A small pseudo-random source, the same on every run.
class Sequence {
  public:
    explicit Sequence(std::uint32_t seed) : state_(seed) {}
    int below(int limit) {
        state_ = state_ * 1664525U + 1013904223U;
        return static_cast<int>((state_ >> 8) % static_cast<std::uint32_t>(limit));
    }

  private:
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
    for (int i = 0; i < 70; ++i) {
        if (column > 80) break;
        image.at(20, column) = static_cast<std::uint8_t>('a' + i % 26);
        ++column;
        steps.push_back(withCursor(image, column > 80 ? 21 : 20, column > 80 ? 1 : column, true));
    }
    for (int i = 0; i < 5; ++i) {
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

/// Line ends on row 24, one or several between two presents.
Steps scrollingReport() {
    Steps steps;
    Sequence random(7);
    int first = 1;
    for (int step = 0; step < 30; ++step) {
        first += 1 + (step % 5 == 4 ? random.below(6) : 0);
        ScreenImage image = numberedLines(first);
        image.at(24, 80) = '#';
        steps.push_back(withCursor(image, 24, 1, step % 2 == 0));
    }
    return steps;
}

Steps lastColumnOfEveryRow() {
    Steps steps;
    ScreenImage image = blankScreen();
    for (int row = 1; row <= kScreenRows; ++row) {
        image.at(row, 80) = static_cast<std::uint8_t>(176 + row);
        steps.push_back(withCursor(image, row, kPastEndColumn, true));
    }
    for (int row = kScreenRows; row >= 1; --row) {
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
    // Whatever was there before the program: text, colours, a scroll region.
    terminal.feed("\x1b[41mleft over\r\n\x1b[5;10r\x1b[?25l more");
    TerminalFrame frame;
    int stepNumber = 0;
    for (const ScreenImage& image : scenario.steps()) {
        terminal.feed(renderDifference(frame, image, options));
        SCOPED_TRACE(testing::Message() << "step " << stepNumber++);
        for (int row = 1; row <= kScreenRows; ++row) {
            for (int column = 1; column <= kScreenColumns; ++column) {
                const std::uint8_t code = image.at(row, column);
                const char32_t expected =
                    scenario.utf8 ? cp437ToUnicode(code) : static_cast<char32_t>(cp437Ascii(code));
                ASSERT_EQ(terminal.cell(row, column), expected)
                    << "row " << row << " column " << column << " code " << int{code};
            }
        }
        ASSERT_EQ(terminal.cursorVisible(), image.cursorVisible);
        if (image.cursorVisible) {
            EXPECT_EQ(terminal.cursorRow(), image.cursorRow);
            EXPECT_EQ(terminal.cursorColumn(), std::min(image.cursorColumn, kScreenColumns));
            EXPECT_EQ(terminal.cursorShape(), image.cursorShape == CursorShape::Block
                                                  ? VTERM_PROP_CURSORSHAPE_BLOCK
                                                  : VTERM_PROP_CURSORSHAPE_UNDERLINE);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    TerminalRenderer, EmulatedSteps,
    testing::Values(EmulatedCase{"TypingSession", typingSession},
                    EmulatedCase{"EveryCodeInEveryCell", everyCodeInEveryCell},
                    EmulatedCase{"EveryCodeInAscii", everyCodeInEveryCell, false},
                    EmulatedCase{"RandomChanges", [] { return randomChanges(20261222); }},
                    EmulatedCase{"OtherRandomChanges", [] { return randomChanges(4711); }},
                    EmulatedCase{"RandomChangesInAscii", [] { return randomChanges(99); }, false},
                    EmulatedCase{"ScrollingReport", scrollingReport},
                    EmulatedCase{"LastColumnOfEveryRow", lastColumnOfEveryRow}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace kelvane
