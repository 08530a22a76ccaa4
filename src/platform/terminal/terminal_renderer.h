#pragma once

#include <string>

#include "interfaces/screen_image.h"
#include "platform/terminal/terminal_frame.h"
#include "platform/terminal/terminal_sequences.h"

namespace kelvane {

struct RenderOptions {
    /// The terminal shows UTF-8: the PC glyphs are sent as such. Otherwise every
    /// code goes out as its printable ASCII stand-in.
    bool utf8 = true;
    /// Scroll the text area (rows 1 to 24) with a scroll region when that takes
    /// fewer bytes than drawing the moved rows again.
    bool scrollTextArea = true;
    CursorStyle cursorStyle = CursorStyle::Decscusr;
};

/// The bytes that take the terminal from what `shown` says it shows to `next`,
/// with `shown` brought up to date. A pure function: nothing is written.
///
/// The model's row r, column c is the terminal's row r, column c. Of the ways
/// to get there (writing the cells that differ, erasing the blank end or start
/// of a row, clearing the screen, erasing it from a cell on, scrolling the
/// text area) the bytes are those of the cheapest. Every code is
/// sent as a glyph, so no cell content reaches the terminal as a control code.
/// The cursor is shown (at column 80 for the column past the end of the row)
/// only while `next.cursorVisible`.
std::string renderDifference(TerminalFrame& shown, const ScreenImage& next,
                             const RenderOptions& options);

}  // namespace kelvane
