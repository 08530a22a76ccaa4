/*
 * Turns the difference between what the terminal shows and the next image into bytes appended to
 * the output string, updating the frame alongside so that later moves are computed from the cursor
 * position the terminal will then have. A row passes from drawRow, which picks a plan, through
 * drawRowBy to writeCells, where reach brings the cursor to a cell and put writes it. The frame
 * must match the terminal on entry, because cells that already look right are skipped. Plans are
 * compared by running them for real, so whatever they change has to be among the things drawRow
 * saves and restores.
 */
#include "platform/terminal/frame_painter.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/terminal/cp437.h"
#include "platform/terminal/terminal_sequences.h"

namespace kelvane {
namespace {

constexpr std::uint8_t kBlank = 32;

bool isBlank(std::uint8_t code) { return code == 0 || code == kBlank; }

using Row = ScreenImage::Row;

// Rows and columns count from 1, the arrays from 0. A 0 passed here would wrap to a huge index.
std::size_t index(int rowOrColumn) { return static_cast<std::size_t>(rowOrColumn - 1); }

}  // namespace

bool looksSame(std::uint8_t a, std::uint8_t b) { return a == b || (isBlank(a) && isBlank(b)); }

FramePainter::FramePainter(TerminalFrame& frame, const ScreenImage& next, bool utf8,
                           std::string& out)
    : frame_(frame), next_(next), utf8_(utf8), out_(out) {}

void FramePainter::drawChangedRows() {
    for (int row = 1; row <= kScreenRows; ++row) drawRow(row);
}

void FramePainter::drawRow(int row) {
    const Row& want = next_.cells[index(row)];
    Row& have = frame_.cells[index(row)];
    if (std::equal(want.begin(), want.end(), have.begin(), looksSame)) return;

    // Text in columns 5 to 10 gives firstText 5 and lastText 10. A blank row keeps 81 and 0 on an
    // 80-column screen, so both scans below then cover the whole row.
    RowShape shape;
    for (int column = 1; column <= kScreenColumns; ++column) {
        if (isBlank(want[index(column)])) continue;
        shape.firstText = std::min(shape.firstText, column);
        shape.lastText = column;
    }
    // Erases are only worth it where the row still shows something.
    for (int column = shape.lastText + 1; column <= kScreenColumns; ++column) {
        if (!isBlank(have[index(column)])) {
            shape.leftoverAfter = column;
            break;
        }
    }
    for (int column = shape.firstText - 1; column >= 1; --column) {
        if (!isBlank(have[index(column)])) {
            shape.leftoverBefore = column;
            break;
        }
    }

    std::array<RowPlan, 4> plans{};
    std::size_t planCount = 0;
    // Cells is tried first and a later plan must be strictly cheaper, so a tie goes to the earlier
    // one.
    plans[planCount++] = RowPlan::Cells;
    if (shape.leftoverAfter != 0) plans[planCount++] = RowPlan::EraseEnd;
    if (shape.leftoverBefore != 0) plans[planCount++] = RowPlan::EraseStart;
    if (shape.leftoverAfter != 0 && shape.leftoverBefore != 0) {
        plans[planCount++] = RowPlan::EraseBoth;
    }

    RowPlan best = RowPlan::Cells;
    if (planCount > 1) {
        // Each plan is tried on the row and undone; the cheapest is done again.
        const Row savedCells = have;
        const bool savedKnown = frame_.positionKnown;
        const int savedRow = frame_.row;
        const int savedColumn = frame_.column;
        const std::size_t start = out_.size();
        std::size_t bestCost = 0;
        for (std::size_t i = 0; i < planCount; ++i) {
            drawRowBy(plans[i], row, shape);
            const std::size_t cost = out_.size() - start;
            if (i == 0 || cost < bestCost) {
                best = plans[i];
                bestCost = cost;
            }
            out_.resize(start);
            have = savedCells;
            frame_.positionKnown = savedKnown;
            frame_.row = savedRow;
            frame_.column = savedColumn;
        }
    }
    drawRowBy(best, row, shape);
}

void FramePainter::drawRowBy(RowPlan plan, int row, const RowShape& shape) {
    // The end is erased from a cell between the text and what is left after
    // it, the start up to a cell between what is left before the text and the
    // text: the cells between are blank already.
    const auto eraseEnd = [&] {
        // With text ending in column 10 and the first leftover in column 15, the erase may begin
        // anywhere from 11 to 15.
        const int from = eraseColumn(row, shape.lastText + 1, shape.leftoverAfter);
        erase(row, from, sequences::kEraseToLineEnd, from, kScreenColumns);
    };
    const auto eraseStart = [&] {
        const int to = eraseColumn(row, shape.leftoverBefore, shape.firstText - 1);
        erase(row, to, sequences::kEraseToLineStart, 1, to);
    };
    switch (plan) {
        case RowPlan::Cells:
            writeCells(row, 1, kScreenColumns);
            break;
        case RowPlan::EraseEnd:
            writeCells(row, 1, shape.lastText);
            eraseEnd();
            break;
        case RowPlan::EraseStart:
            // Erasing first leaves the cursor left of the text, so the writes that follow run on
            // to the right.
            eraseStart();
            writeCells(row, shape.firstText, kScreenColumns);
            break;
        case RowPlan::EraseBoth:
            eraseStart();
            writeCells(row, shape.firstText, shape.lastText);
            eraseEnd();
            break;
    }
}

// With the cursor in column 40 of the row and a range of 1 to 20, the nearest column is 20, yet
// column 1 costs only a CR; hence both ends are priced too. A cursor already inside the range
// needs no move at all.
int FramePainter::eraseColumn(int row, int from, int to) const {
    if (!frame_.positionKnown) return from;
    const int nearest = std::clamp(frame_.column, from, to);
    if (frame_.row == row && nearest == frame_.column) return nearest;
    int best = nearest;
    std::size_t bestCost = sequences::cursorMove(frame_, row, nearest).size();
    for (const int column : {from, to}) {
        const std::size_t cost = sequences::cursorMove(frame_, row, column).size();
        if (cost < bestCost) {
            best = column;
            bestCost = cost;
        }
    }
    return best;
}

// An empty range, such as 81 to 80 for a blank row, writes nothing.
void FramePainter::writeCells(int row, int from, int to) {
    const Row& want = next_.cells[index(row)];
    const Row& have = frame_.cells[index(row)];
    for (int column = from; column <= to; ++column) {
        if (looksSame(have[index(column)], want[index(column)])) continue;
        reach(row, column);
        put(row, column);
    }
}

void FramePainter::moveTo(int row, int column) {
    // The move is worked out from the old position, so it must come before the frame's cursor is
    // updated.
    out_ += sequences::cursorMove(frame_, row, column);
    frame_.positionKnown = true;
    frame_.row = row;
    frame_.column = column;
}

void FramePainter::clearScreen() {
    out_ += sequences::kClearScreen;
    for (auto& row : frame_.cells) row.fill(kBlank);
}

void FramePainter::eraseBelow(int row, int column) {
    moveTo(row, column);
    out_ += sequences::kEraseBelow;
    auto& cells = frame_.cells;
    std::fill(cells[index(row)].begin() + static_cast<std::ptrdiff_t>(column - 1),
              cells[index(row)].end(), kBlank);
    for (int below = row + 1; below <= kScreenRows; ++below) cells[index(below)].fill(kBlank);
}

// Two ASCII cells in between cost two bytes and beat a four-byte move, while two three-byte glyphs
// cost six and lose to it. A tie goes to rewriting, and counting stops once the move is cheaper.
void FramePainter::reach(int row, int column) {
    if (frame_.positionKnown && frame_.row == row && frame_.column < column) {
        const std::string move = sequences::cursorMove(frame_, row, column);
        std::size_t rewrite = 0;
        for (int c = frame_.column; c < column && rewrite <= move.size(); ++c) {
            rewrite += glyph(next_.at(row, c)).size();
        }
        if (rewrite <= move.size()) {
            // These writes end before the target column, so they never touch the last column and
            // the position stays known.
            for (int c = frame_.column; c < column;) put(row, c++);
            return;
        }
    }
    moveTo(row, column);
}

// The cursor must already be on the cell, as no move is sent from here.
void FramePainter::put(int row, int column) {
    const std::uint8_t code = next_.at(row, column);
    if (row == kScreenRows && column == kScreenColumns) {
        // The last cell of an 80x25 terminal: no wrap may scroll it.
        out_ += sequences::kAutoWrapOff;
        out_ += glyph(code);
        out_ += sequences::kAutoWrapOn;
    } else {
        out_ += glyph(code);
    }
    frame_.cells[index(row)][index(column)] = code;
    if (column == kScreenColumns) {
        // Pending wrap: where the cursor is now differs between terminals.
        frame_.positionKnown = false;
    } else {
        frame_.column = column + 1;
    }
}

// The cursor goes to `column`, while `fromColumn` to `toColumn`, both included, are the cells the
// sequence blanks: 1 to 7 fills array positions 0 to 6. The erase does not move the cursor, so its
// recorded position stays as reach left it.
void FramePainter::erase(int row, int column, std::string_view sequence, int fromColumn,
                         int toColumn) {
    reach(row, column);
    out_ += sequence;
    auto& cells = frame_.cells[index(row)];
    std::fill(cells.begin() + static_cast<std::ptrdiff_t>(fromColumn - 1),
              cells.begin() + static_cast<std::ptrdiff_t>(toColumn), kBlank);
}

std::string_view FramePainter::glyph(std::uint8_t code) const { return cp437Glyph(code, utf8_); }

}  // namespace kelvane
