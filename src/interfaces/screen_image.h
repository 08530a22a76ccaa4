#pragma once

#include <array>
#include <cstdint>

namespace kelvane {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
/// The cursor column that means "past the end of the row".
inline constexpr int kPastEndColumn = kScreenColumns + 1;

enum class CursorShape : std::uint8_t {
    Underline,  ///< one scan line at the bottom of the cell: overtype
    Block,      ///< the lower half of the cell: insert mode
};

/// What the 80x25 screen holds: one PC character code per cell and the cursor.
/// Every cell has the same attribute (light grey on black), so none is stored.
struct ScreenImage {
    using Row = std::array<std::uint8_t, kScreenColumns>;
    std::array<Row, kScreenRows> cells{};  ///< cells[row - 1][column - 1]
    int cursorRow = 1;                     ///< 1 to 25
    int cursorColumn = 1;                  ///< 1 to 80, or kPastEndColumn
    bool cursorVisible = false;
    CursorShape cursorShape = CursorShape::Underline;

    std::uint8_t& at(int row, int column) {
        return cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
    }
    std::uint8_t at(int row, int column) const {
        return cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
    }

    bool operator==(const ScreenImage&) const = default;
};

}  // namespace kelvane
