#pragma once

#include <optional>

#include "interfaces/screen_image.h"

namespace kelvane {

/// What the terminal is known to show at the top left: the cells written there,
/// the cursor and its look. Anything the program has not set itself since it
/// started (or since a stop) is unknown, and is set afresh by the next render.
struct TerminalFrame {
    /// The cells are known (drawn since the last start or stop). Unknown cells
    /// are cleared and drawn whole.
    bool cellsKnown = false;
    /// The code shown in each cell; 0 and 32 both look blank.
    decltype(ScreenImage::cells) cells{};

    /// The cursor's position is known. It is not after a start or a stop, and
    /// not after a character in column 80, where terminals differ (pending wrap).
    bool positionKnown = false;
    int row = 1;     ///< 1 to 25
    int column = 1;  ///< 1 to 80

    std::optional<bool> cursorVisible;
    std::optional<CursorShape> cursorShape;

    /// A frame of which nothing is known.
    static TerminalFrame unknown() { return {}; }
};

}  // namespace kelvane
