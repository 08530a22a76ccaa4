#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "interfaces/screen_image.h"
#include "platform/terminal/terminal_frame.h"

namespace kelvane {

/// How the terminal is asked for a cursor shape.
enum class CursorStyle : std::uint8_t {
    Decscusr,      ///< DECSCUSR (CSI Ps SP q): xterm and the terminals that follow it
    LinuxConsole,  ///< the Linux console's own (CSI ? Ps c), which ignores DECSCUSR
};

/// The style for a terminal type (the TERM variable): the Linux console's for
/// "linux" and its variants, DECSCUSR for every other.
CursorStyle cursorStyleFor(std::string_view terminalType);

}  // namespace kelvane

namespace kelvane::sequences {

// The control sequences Kelvane sends to the terminal: all of them are in
// ECMA-48 / VT100 and xterm's set, and understood by the Linux console.

inline constexpr std::string_view kResetAttributes = "\x1b[0m";
inline constexpr std::string_view kResetScrollRegion = "\x1b[r";
inline constexpr std::string_view kHome = "\x1b[H";
inline constexpr std::string_view kClearScreen = "\x1b[2J";
/// The erases leave the cursor where it is; the cells take the current colours,
/// which are the defaults once kResetAttributes has been sent.
inline constexpr std::string_view kEraseToLineEnd = "\x1b[K";
inline constexpr std::string_view kEraseToLineStart = "\x1b[1K";  ///< the cursor's cell included
inline constexpr std::string_view kEraseBelow = "\x1b[J";         ///< from the cursor's cell on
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

/// Asks for the cursor's shape: a steady underline, or a block (the lower half
/// of the cell where the terminal can show that, as the Linux console can).
std::string_view cursorShape(CursorShape shape, CursorStyle style);
/// Gives the cursor the shape the terminal had before the program.
std::string_view defaultCursorShape(CursorStyle style);

}  // namespace kelvane::sequences
