#pragma once

#include <string>
#include <string_view>

#include "interfaces/screen_image.h"
#include "platform/terminal/terminal_frame.h"

namespace kelvane {

/// Whether two codes look the same on the terminal: code 0 is drawn as a blank.
bool looksSame(std::uint8_t a, std::uint8_t b);

/// Appends cell writes, erases and cursor moves to a byte string and keeps the
/// frame in step with what they do on the terminal. Every cell is written as
/// its glyph, so no cell content reaches the terminal as a control code.
class FramePainter {
  public:
    FramePainter(TerminalFrame& frame, const ScreenImage& next, bool utf8, std::string& out);

    /// Brings every row that differs from the image into line, each row in
    /// the fewest bytes of: writing its changed cells, or erasing its blank
    /// end, its blank start or both and writing the rest.
    void drawChangedRows();

    /// The cursor to a cell, by the shortest move from where it is.
    void moveTo(int row, int column);
    /// Blanks every cell of the screen; the cursor stays.
    void clearScreen();
    /// Blanks from (row, column) to the end of the screen, bottom row included.
    void eraseBelow(int row, int column);

  private:
    /// An emptied row is erased from its end on: from column 1, which CR reaches
    /// in one byte, that costs no more than erasing the whole row.
    enum class RowPlan { Cells, EraseEnd, EraseStart, EraseBoth };

    /// Where a row's text lies and what the terminal still shows around it.
    struct RowShape {
        int firstText = kScreenColumns + 1;  ///< the first cell of the image's row not blank
        int lastText = 0;                    ///< the last one; 0 for a blank row
        int leftoverAfter = 0;   ///< the first cell after the text still showing something
        int leftoverBefore = 0;  ///< the last such cell before the text
    };

    void drawRow(int row);
    void drawRowBy(RowPlan plan, int row, const RowShape& shape);
    /// The column from `from` to `to` on the row that the cursor reaches in the
    /// fewest bytes: an erase may be done from any of them.
    int eraseColumn(int row, int from, int to) const;
    /// The cells of columns `from` to `to` that differ from the image.
    void writeCells(int row, int from, int to);
    /// Gets the cursor to a cell about to be written: by a move, or, when that
    /// is cheaper, by writing the unchanged cells before it on the same row again.
    void reach(int row, int column);
    void put(int row, int column);
    void erase(int row, int column, std::string_view sequence, int fromColumn, int toColumn);
    std::string_view glyph(std::uint8_t code) const;

    TerminalFrame& frame_;
    const ScreenImage& next_;
    bool utf8_;
    std::string& out_;
};

}  // namespace kelvane
