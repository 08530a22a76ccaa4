#include "platform/terminal/terminal_renderer.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/terminal/frame_painter.h"
#include "platform/terminal/terminal_sequences.h"

namespace kelvane {
namespace {

constexpr std::uint8_t kBlank = 32;
constexpr int kTextAreaRows = kScreenRows - 1;

using Row = ScreenImage::Row;

bool rowsLookSame(const Row& a, const Row& b) {
    return std::equal(a.begin(), a.end(), b.begin(), looksSame);
}

const Row& rowOf(const decltype(ScreenImage::cells)& cells, int row) {
    return cells[static_cast<std::size_t>(row - 1)];
}

/// The cells, then the cursor's place, look and visibility, appended to `out`.
void drawBody(TerminalFrame& frame, const ScreenImage& next, const RenderOptions& options,
              std::string& out) {
    FramePainter painter(frame, next, options.utf8, out);
    painter.drawChangedRows();
    if (!next.cursorVisible) return;

    painter.moveTo(next.cursorRow, std::min(next.cursorColumn, kScreenColumns));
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

struct Cell {
    int row;
    int column;
};

/// Where an erase to the end of the screen would start: the first cell that
/// still shows something after the last cell of `next` that is not blank.
std::optional<Cell> eraseBelowFrom(const TerminalFrame& frame, const ScreenImage& next) {
    constexpr int kCells = kScreenRows * kScreenColumns;
    const auto blankIn = [](const decltype(ScreenImage::cells)& cells, int cell) {
        const auto code = cells[static_cast<std::size_t>(cell / kScreenColumns)]
                               [static_cast<std::size_t>(cell % kScreenColumns)];
        return looksSame(code, kBlank);
    };
    int end = kCells;
    while (end > 0 && blankIn(next.cells, end - 1)) --end;
    for (int cell = end; cell < kCells; ++cell) {
        if (!blankIn(frame.cells, cell)) {
            return Cell{cell / kScreenColumns + 1, cell % kScreenColumns + 1};
        }
    }
    return std::nullopt;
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

    // Each way of getting there is drawn on a copy of the frame; the one with
    // the fewest bytes is kept. A way whose first step alone costs as much as
    // the best so far is not drawn at all.
    TerminalFrame best = shown;
    std::string bestBody;
    drawBody(best, next, options, bestBody);
    const auto consider = [&](TerminalFrame frame, std::string body) {
        if (body.size() >= bestBody.size()) return;
        drawBody(frame, next, options, body);
        if (body.size() < bestBody.size()) {
            best = frame;
            bestBody = std::move(body);
        }
    };
    if (!bestBody.empty()) {
        TerminalFrame cleared = shown;
        std::string clear;
        FramePainter(cleared, next, options.utf8, clear).clearScreen();
        consider(cleared, std::move(clear));
    }
    if (const auto from = eraseBelowFrom(shown, next)) {
        TerminalFrame erased = shown;
        std::string erase;
        FramePainter(erased, next, options.utf8, erase).eraseBelow(from->row, from->column);
        consider(erased, std::move(erase));
    }
    if (options.scrollTextArea) {
        for (int count = 1; count < kTextAreaRows && !bestBody.empty(); ++count) {
            if (!scrollHelps(shown, next, count)) continue;
            TerminalFrame scrolled = shown;
            std::string scroll = scrollTextArea(scrolled, count);
            consider(scrolled, std::move(scroll));
        }
    }
    shown = best;
    return out + bestBody;
}

}  // namespace kelvane
