#include "platform/terminal/terminal_renderer.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "platform/terminal/cp437.h"
#include "platform/terminal/terminal_sequences.h"

namespace kelvane {
namespace {

constexpr std::uint8_t kBlank = 32;
constexpr int kTextAreaRows = kScreenRows - 1;

/// Code 0 is drawn as a blank, so the two look the same on the terminal.
bool looksSame(std::uint8_t a, std::uint8_t b) {
    return a == b || ((a == 0 || a == kBlank) && (b == 0 || b == kBlank));
}

using Row = ScreenImage::Row;

bool rowsLookSame(const Row& a, const Row& b) {
    return std::equal(a.begin(), a.end(), b.begin(), looksSame);
}

const Row& rowOf(const decltype(ScreenImage::cells)& cells, int row) {
    return cells[static_cast<std::size_t>(row - 1)];
}

std::uint8_t& cellOf(TerminalFrame& frame, int row, int column) {
    return frame.cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

/// Writes cells and moves the cursor, keeping the frame in step.
class CellWriter {
  public:
    CellWriter(TerminalFrame& frame, const ScreenImage& next, bool utf8, std::string& out)
        : frame_(frame), next_(next), utf8_(utf8), out_(out) {}

    void drawChangedCells() {
        for (int row = 1; row <= kScreenRows; ++row) {
            if (rowsLookSame(rowOf(frame_.cells, row), rowOf(next_.cells, row))) continue;
            for (int column = 1; column <= kScreenColumns; ++column) {
                if (looksSame(cellOf(frame_, row, column), next_.at(row, column))) continue;
                reach(row, column);
                put(row, column);
            }
        }
    }

    void moveTo(int row, int column) {
        out_ += sequences::cursorMove(frame_, row, column);
        frame_.positionKnown = true;
        frame_.row = row;
        frame_.column = column;
    }

  private:
    /// Gets the cursor to a cell about to be written: by a move, or, when that
    /// is cheaper, by writing the unchanged cells before it on the same row again.
    void reach(int row, int column) {
        if (frame_.positionKnown && frame_.row == row && frame_.column < column) {
            const std::string move = sequences::cursorMove(frame_, row, column);
            std::size_t rewrite = 0;
            for (int c = frame_.column; c < column && rewrite <= move.size(); ++c) {
                rewrite += glyph(next_.at(row, c)).size();
            }
            if (rewrite <= move.size()) {
                for (int c = frame_.column; c < column;) put(row, c++);
                return;
            }
        }
        moveTo(row, column);
    }

    void put(int row, int column) {
        const std::uint8_t code = next_.at(row, column);
        if (row == kScreenRows && column == kScreenColumns) {
            // The last cell of an 80x25 terminal: no wrap may scroll it.
            out_ += sequences::kAutoWrapOff;
            out_ += glyph(code);
            out_ += sequences::kAutoWrapOn;
        } else {
            out_ += glyph(code);
        }
        cellOf(frame_, row, column) = code;
        if (column == kScreenColumns) {
            // Pending wrap: where the cursor is now differs between terminals.
            frame_.positionKnown = false;
        } else {
            frame_.column = column + 1;
        }
    }

    std::string_view glyph(std::uint8_t code) const { return cp437Glyph(code, utf8_); }

    TerminalFrame& frame_;
    const ScreenImage& next_;
    bool utf8_;
    std::string& out_;
};

/// The cells, then the cursor's place, look and visibility, appended to `out`.
void drawBody(TerminalFrame& frame, const ScreenImage& next, const RenderOptions& options,
              std::string& out) {
    CellWriter writer(frame, next, options.utf8, out);
    writer.drawChangedCells();
    if (!next.cursorVisible) return;

    writer.moveTo(next.cursorRow, std::min(next.cursorColumn, kScreenColumns));
    if (frame.cursorShape != next.cursorShape) {
        out += sequences::cursorShape(next.cursorShape, options.cursorStyle);
        frame.cursorShape = next.cursorShape;
    }
    if (frame.cursorVisible != true) {
        out += sequences::kShowCursor;
        frame.cursorVisible = true;
    }
}

/// Moves rows 1 to 24 up by `count` rows inside a scroll region; row 25 stays.
std::string scrollTextArea(TerminalFrame& frame, int count) {
    std::string out(sequences::kTextAreaScrollRegion);
    out += sequences::cursorPosition(kTextAreaRows, 1);
    for (int i = 0; i < count; ++i) out += sequences::kIndex;
    out += sequences::kResetScrollRegion;

    auto& cells = frame.cells;
    const auto first = cells.begin();
    std::rotate(first, first + count, first + kTextAreaRows);
    for (int row = kTextAreaRows - count + 1; row <= kTextAreaRows; ++row) {
        cells[static_cast<std::size_t>(row - 1)].fill(kBlank);
    }
    // Resetting the region homes the cursor on most terminals, but not all.
    frame.positionKnown = false;
    return out;
}

/// Whether scrolling by `count` rows would bring some row of `next` into place.
bool scrollHelps(const TerminalFrame& frame, const ScreenImage& next, int count) {
    for (int row = 1; row + count <= kTextAreaRows; ++row) {
        const Row& wanted = rowOf(next.cells, row);
        if (!rowsLookSame(rowOf(frame.cells, row), wanted) &&
            rowsLookSame(rowOf(frame.cells, row + count), wanted)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string renderDifference(TerminalFrame& shown, const ScreenImage& next,
                             const RenderOptions& options) {
    std::string out;
    if (!next.cursorVisible && shown.cursorVisible != false) {
        // Hidden before anything is drawn, so it does not run across the screen.
        out += sequences::kHideCursor;
        shown.cursorVisible = false;
    }
    if (!shown.cellsKnown) {
        out += sequences::kResetAttributes;
        out += sequences::kResetScrollRegion;
        out += sequences::kHome;
        out += sequences::kClearScreen;
        for (auto& row : shown.cells) row.fill(kBlank);
        shown.cellsKnown = true;
        shown.positionKnown = true;
        shown.row = 1;
        shown.column = 1;
    }

    TerminalFrame best = shown;
    std::string bestBody;
    drawBody(best, next, options, bestBody);
    if (options.scrollTextArea) {
        for (int count = 1; count < kTextAreaRows && !bestBody.empty(); ++count) {
            if (!scrollHelps(shown, next, count)) continue;
            TerminalFrame scrolled = shown;
            std::string body = scrollTextArea(scrolled, count);
            drawBody(scrolled, next, options, body);
            if (body.size() < bestBody.size()) {
                best = scrolled;
                bestBody = std::move(body);
            }
        }
    }
    shown = best;
    return out + bestBody;
}

}  // namespace kelvane
