/*
 * Keeps the screen as an image in memory and turns text, control codes and cursor moves into
 * changes of its cells and cursor. The image reaches the display only through present() and
 * beep(), while the record of written text goes to the display at once, character by character. A
 * full row leaves the cursor at kPastEndColumn, and the wrap waits for the next character.
 * writeText() and putCharacter() act on control codes and scroll rows 1 to 24; writeTeletype()
 * acts on CR and LF only and scrolls all rows.
 */
#include "devices/text_screen.h"

#include <algorithm>
#include <cstddef>

#include "devices/program_end_requests.h"
#include "interfaces/ascii.h"
#include "runtime/clock_text.h"
#include "runtime/number_format.h"

namespace kelvane {

namespace {

using ascii::kBlank;
constexpr int kBottomRow = kScreenRows;        // outside the text area, never scrolled
constexpr int kLastTextRow = kScreenRows - 1;  // the text area is rows 1 to 24
constexpr int kTabSpacing = 8;
constexpr int kFunctionKeyBlockWidth = 8;
constexpr int kFunctionKeys = 10;

namespace control {
using ascii::kBell;
using ascii::kCarriageReturn;
using ascii::kLineFeed;
using ascii::kTab;
constexpr std::uint8_t kHome = 11;
constexpr std::uint8_t kClear = 12;
constexpr std::uint8_t kRight = 28;
constexpr std::uint8_t kLeft = 29;
constexpr std::uint8_t kUp = 30;
constexpr std::uint8_t kDown = 31;
}  // namespace control

bool holdsControlRange(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<std::uint8_t>(c) < kBlank; });
}

}  // namespace

TextScreen::TextScreen(Display& display, Clock& clock) : display_(display), clock_(clock) {
    for (auto& row : image_.cells) row.fill(kBlank);
}

void TextScreen::clearScreen() {
    // Ends an open record line first, so that text written after the clearing does not join the
    // text before it.
    recordRowChange();
    for (int row = 1; row <= kLastTextRow; ++row) blankRow(row);
    drawBottomRow();
    image_.cursorRow = 1;
    image_.cursorColumn = 1;
}

void TextScreen::moveCursor(int row, int column, std::source_location site) {
    // Row 25 can be reached only while the function key line is off. A refused position leaves the
    // cursor where it was.
    const int lastRow = functionKeyLine_ ? kLastTextRow : kBottomRow;
    if (row < 1 || row > lastRow || column < 1 || column > kScreenColumns) {
        throw FatalError::at(error::kIllegalFunctionCall, site);
    }
    setCursorRow(row);
    image_.cursorColumn = column;
}

void TextScreen::putCharacter(std::uint8_t code) {
    if (!actOnControlCode(code)) showAtCursor(code, Record::Yes);
}

void TextScreen::writeText(std::string_view text, bool lineEnd) {
    // The fit rule: an item that does not fit on the rest of the row starts on
    // the next one, unless it already starts at column 1.
    const auto cellsLeft = [this] {
        // At column 71 this gives 80 - 70 = 10 cells; past the end of the row it gives 0, so any
        // text that is not empty moves to the next row.
        return static_cast<std::size_t>(kScreenColumns - (image_.cursorColumn - 1));
    };
    if (text.size() > cellsLeft() && image_.cursorColumn != 1) endLine();

    // Text longer than a whole row, or holding a control code, must go through putCharacter() to
    // wrap or act. Text that just fits, such as 10 bytes at column 71, leaves the cursor past the
    // end without wrapping.
    if (text.size() <= cellsLeft() && !holdsControlRange(text)) {
        // Nothing in it acts or wraps: straight into the cells.
        auto& row = image_.cells[static_cast<std::size_t>(image_.cursorRow - 1)];
        std::copy(text.begin(), text.end(),
                  row.begin() + static_cast<std::ptrdiff_t>(image_.cursorColumn - 1));
        for (const char c : text) {
            recordCharacter(static_cast<std::uint8_t>(c), image_.cursorColumn);
            ++image_.cursorColumn;
        }
    } else {
        for (const char c : text) putCharacter(static_cast<std::uint8_t>(c));
    }
    if (lineEnd) endLine();
}

void TextScreen::writeBlanks(int count) {
    // The count is taken modulo the row width: 85 writes 5 blanks, 80 writes none.
    const int blanks = count > 0 ? count % kScreenColumns : 0;
    for (int i = 0; i < blanks; ++i) showAtCursor(kBlank, Record::No);
}

void TextScreen::writeNumber(float value, bool lineEnd) { writeText(formatNumber(value), lineEnd); }

void TextScreen::endLine() {
    moveToNextLine();
    recordLineEnd();
}

void TextScreen::beep() { display_.bell(image_); }

// Row 25 is blanked whichever way the line is switched, so text standing there is lost. The cursor
// does not move.
void TextScreen::toggleFunctionKeyLine() {
    functionKeyLine_ = !functionKeyLine_;
    drawBottomRow();
}

std::string TextScreen::dateText() { return kelvane::dateText(clock_.now()); }

std::string TextScreen::timeText() { return kelvane::timeText(clock_.now()); }

void TextScreen::showCursor(CursorShape shape) {
    image_.cursorVisible = true;
    image_.cursorShape = shape;
}

void TextScreen::hideCursor() { image_.cursorVisible = false; }

void TextScreen::putGlyph(std::uint8_t code) { showAtCursor(code, Record::No); }

// Unlike moveCursor(), this corrects a bad position instead of throwing, and it does not end the
// record's line.
void TextScreen::placeCursor(int row, int column) {
    // Kept inside the screen so that no later write can land outside the cells.
    image_.cursorRow = std::clamp(row, 1, kBottomRow);
    image_.cursorColumn = std::clamp(column, 1, kPastEndColumn);
}

void TextScreen::scrollTextArea() {
    auto& cells = image_.cells;
    // Moves rows 2 to 24 up by one; the range stops short of row 25, which stays as it is.
    std::move(cells.begin() + 1, cells.begin() + kLastTextRow, cells.begin());
    blankRow(kLastTextRow);
}

void TextScreen::recordEntry(std::string_view entry) {
    // The entry follows its prompt, wherever the cursor stands now.
    for (const char c : entry) recordCharacter(static_cast<std::uint8_t>(c), recordEnd_);
}

void TextScreen::writeTeletype(std::string_view text) {
    const auto nextRow = [this] {
        if (image_.cursorRow == kBottomRow) {
            scrollWholeScreen();
        } else {
            ++image_.cursorRow;
        }
        recordLineEnd();
    };
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte == control::kCarriageReturn) {
            image_.cursorColumn = 1;
        } else if (byte == control::kLineFeed) {
            // LF keeps the column, so a new line at the left edge needs CR as well.
            nextRow();
        } else {
            // Because the wrap waits for a further character, CR LF after exactly 80 characters
            // moves down one row, not two.
            if (image_.cursorColumn == kPastEndColumn) {
                image_.cursorColumn = 1;
                nextRow();
            }
            image_.at(image_.cursorRow, image_.cursorColumn) = byte;
            recordCharacter(byte, image_.cursorColumn);
            ++image_.cursorColumn;
        }
    }
}

void TextScreen::present() { display_.present(image_); }

void TextScreen::showAtCursor(std::uint8_t code, Record record) {
    if (image_.cursorColumn == kPastEndColumn) {
        moveToNextLine();
        if (record == Record::Yes) recordLineEnd();
    }
    image_.at(image_.cursorRow, image_.cursorColumn) = code;
    if (record == Record::Yes) recordCharacter(code, image_.cursorColumn);
    ++image_.cursorColumn;
}

bool TextScreen::actOnControlCode(std::uint8_t code) {
    const int row = image_.cursorRow;
    // A reference, so assigning to it moves the cursor at once. Row changes go through
    // setCursorRow() instead, because they also end the record's line.
    int& column = image_.cursorColumn;
    switch (code) {
        case control::kBell:
            beep();
            return true;
        case control::kTab:
            tabToNextStop();
            return true;
        case control::kLineFeed:
        // Each of the two codes ends a line here, so the pair CR LF gives two line ends.
        case control::kCarriageReturn:
            endLine();
            return true;
        case control::kHome:
            setCursorRow(1);
            column = 1;
            return true;
        case control::kClear:
            clearScreen();
            return true;
        // From column 80 or past it the cursor goes to column 1 of the next row; on rows 24 and 25
        // it stays put.
        case control::kRight:
            if (column < kScreenColumns) {
                ++column;
            } else if (row < kLastTextRow) {
                setCursorRow(row + 1);
                column = 1;
            }
            return true;
        case control::kLeft:
            if (column > 1) {
                // Past the end of the row counts as after column 80.
                column = std::min(column, kPastEndColumn) - 1;
            } else if (row != 1 && row != kBottomRow) {
                setCursorRow(row - 1);
                column = kScreenColumns;
            }
            return true;
        case control::kUp:
            if (row != 1 && row != kBottomRow) setCursorRow(row - 1);
            return true;
        case control::kDown:
            if (row < kLastTextRow) setCursorRow(row + 1);
            return true;
        default:
            return false;
    }
}

void TextScreen::tabToNextStop() {
    // The stops are columns 1, 9, 17 and so on. At least one blank is written, so a tab at column
    // 9 goes on to 17, and one at column 73 ends past the row.
    do {
        showAtCursor(kBlank, Record::Yes);
    } while ((image_.cursorColumn - 1) % kTabSpacing != 0);
}

void TextScreen::moveToNextLine() {
    image_.cursorColumn = 1;
    // A line ended on row 25 continues on row 24 after the text area has scrolled, which keeps the
    // bottom row out of the scrolling.
    if (image_.cursorRow == kBottomRow) image_.cursorRow = kLastTextRow;
    if (image_.cursorRow == kLastTextRow) {
        scrollTextArea();
    } else {
        ++image_.cursorRow;
    }
}

void TextScreen::setCursorRow(int row) {
    // A move within the row leaves the record's line open, so later text can still join it.
    if (row != image_.cursorRow) recordRowChange();
    image_.cursorRow = row;
}

void TextScreen::drawBottomRow() {
    blankRow(kBottomRow);
    if (!functionKeyLine_) return;
    // Ten blocks of 8 columns, each the key's number and a blank label.
    for (int key = 1; key <= kFunctionKeys; ++key) {
        // Key 2 starts at column 9 and key 10 at 8 * 9 + 1 = 73, where its two digits fill columns
        // 73 and 74.
        const int column = kFunctionKeyBlockWidth * (key - 1) + 1;
        const std::string number = std::to_string(key);
        for (std::size_t i = 0; i < number.size(); ++i) {
            image_.at(kBottomRow, column + static_cast<int>(i)) =
                static_cast<std::uint8_t>(number[i]);
        }
    }
}

void TextScreen::blankRow(int row) { image_.cells[static_cast<std::size_t>(row - 1)].fill(kBlank); }

// Row 25 moves up with the others, and a function key line shown there goes with it.
void TextScreen::scrollWholeScreen() {
    auto& cells = image_.cells;
    std::move(cells.begin() + 1, cells.end(), cells.begin());
    blankRow(kBottomRow);
}

void TextScreen::recordCharacter(std::uint8_t code, int column) {
    // A text further along the row stands apart from the one before it, as on
    // the screen: the cells between count as blanks. A line's first text has
    // nothing to stand apart from, and a text written further left (over
    // what was there) simply follows.
    if (recordedSinceLineEnd_) {
        // After "AB" at column 1, recordEnd_ is 3; a character at column 6 is then preceded by
        // blanks for columns 3, 4 and 5.
        for (int between = recordEnd_; between < column; ++between) {
            display_.recordCharacter(kBlank);
        }
    }
    display_.recordCharacter(code);
    recordedSinceLineEnd_ = true;
    // The end never moves back: with recordEnd_ at 10, a character at column 3 makes it 11, so
    // overwriting adds no blanks.
    recordEnd_ = std::max(column, recordEnd_) + 1;
}

void TextScreen::recordLineEnd() {
    display_.recordLineEnd();
    recordedSinceLineEnd_ = false;
    recordEnd_ = 1;
}

void TextScreen::recordRowChange() {
    // Without this check, cursor moves between rows with nothing recorded would put empty lines
    // into the record.
    if (recordedSinceLineEnd_) recordLineEnd();
}

}  // namespace kelvane
