#pragma once

#include <vterm.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvane::e2e {

/// The cursor shapes a terminal can be asked for.
enum class CursorShape { Block, Underline, BarLeft };

/// What a terminal shows: every byte the program wrote, decoded by libvterm.
/// Rows and columns count from 1, as on the program's screen.
class Screen {
  public:
    Screen(int rows, int columns);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    /// Feeds bytes written by the program; they are also kept as they came.
    void feed(std::string_view bytes);
    /// Bytes the terminal answers with (replies to queries), to go back to the program.
    std::string takeReplies();

    int rows() const { return rows_; }
    int columns() const { return columns_; }

    /// The cell's character as UTF-8; a blank for an empty cell.
    std::string cell(int row, int column) const;
    /// `count` cells from (row, column) on, as UTF-8.
    std::string text(int row, int column, int count) const;
    /// The whole row, every column.
    std::string rowText(int row) const;
    /// Whether every cell of the row from `fromColumn` to `toColumn` is blank.
    bool blank(int row, int fromColumn, int toColumn) const;
    /// Whether `expected` (UTF-8, one character a cell) stands at (row, column).
    bool shows(int row, int column, std::string_view expected) const;

    int cursorRow() const;
    int cursorColumn() const;
    bool cursorVisible() const { return cursorVisible_; }
    CursorShape cursorShape() const { return cursorShape_; }
    int bellCount() const { return bells_; }
    /// Whether the program switched to the alternate screen at any time.
    bool usedAlternateScreen() const { return usedAlternateScreen_; }
    /// Everything the program wrote, in order.
    const std::string& raw() const { return raw_; }

    /// The rows, the cursor and the bells, for a failure message.
    std::string dump() const;

  private:
    static int onSetTermProp(VTermProp prop, VTermValue* value, void* self);
    static int onBell(void* self);
    static void onOutput(const char* bytes, std::size_t length, void* self);
    VTermScreenCell cellAt(int row, int column) const;

    int rows_;
    int columns_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    std::string raw_;
    std::string replies_;
    bool cursorVisible_ = true;
    CursorShape cursorShape_ = CursorShape::Block;
    bool usedAlternateScreen_ = false;
    int bells_ = 0;
};

/// The number of characters (cells) in a UTF-8 text.
int characterCount(std::string_view utf8);

std::string_view shapeName(CursorShape shape);

}  // namespace kelvane::e2e
