#pragma once

#include <string>
#include <string_view>

#include "platform/screen_image.h"
#include "platform/terminal_frame.h"

namespace kelvane::sequences {

// The control sequences Kelvane sends to the terminal: all of them are in
// ECMA-48 / VT100 and xterm's set, and understood by the Linux console.

inline constexpr std::string_view kResetAttributes = "\x1b[0m";
inline constexpr std::string_view kResetScrollRegion = "\x1b[r";
inline constexpr std::string_view kHome = "\x1b[H";
inline constexpr std::string_view kClearScreen = "\x1b[2J";
inline constexpr std::string_view kTextAreaScrollRegion = "\x1b[1;24r";
/// Index: one row down, scrolling the region at its bottom row. Unlike LF it is
/// not changed by the terminal's output processing.
inline constexpr std::string_view kIndex =
    "\x1b"
    "D";
inline constexpr std::string_view kReverseIndex =
    "\x1b"
    "M";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kUnderlineCursor = "\x1b[4 q";  ///< steady underline
inline constexpr std::string_view kBlockCursor = "\x1b[2 q";      ///< steady block
inline constexpr std::string_view kDefaultCursor = "\x1b[0 q";    ///< the terminal's own shape
inline constexpr std::string_view kAutoWrapOff = "\x1b[?7l";
inline constexpr std::string_view kAutoWrapOn = "\x1b[?7h";
inline constexpr char kBell = '\x07';

/// Cursor position (CUP) to a row and column counted from 1, in its shortest form.
std::string cursorPosition(int row, int column);

/// The shortest sequence that takes the terminal's cursor from where the frame
/// has it to (row, column), column 1 to 80: nothing when it is there already,
/// else the cheapest of CR, LF (only from column 1), BS, IND, RI, CUU/CUD,
/// CUF/CUB and CUP. An unknown position always gets a CUP.
std::string cursorMove(const TerminalFrame& frame, int row, int column);

std::string_view cursorShape(CursorShape shape);

}  // namespace kelvane::sequences
