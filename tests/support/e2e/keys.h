/*
 * Names the byte sequences that tests send as key presses. A lone Escape is also the first byte of
 * the cursor and function keys, so a program has to tell them apart by what follows.
 */
#pragma once

#include <string_view>

/// The bytes an xterm-like terminal sends for the keys of a PC keyboard.
namespace kelvane::e2e::keys {

// Carriage return, not a newline: that is what the key itself sends.
inline constexpr std::string_view Enter = "\r";
inline constexpr std::string_view Escape = "\x1b";
// DEL, not the control character 0x08.
inline constexpr std::string_view Backspace = "\x7f";
inline constexpr std::string_view Tab = "\t";
inline constexpr std::string_view Up = "\x1b[A";
inline constexpr std::string_view Down = "\x1b[B";
inline constexpr std::string_view Right = "\x1b[C";
inline constexpr std::string_view Left = "\x1b[D";
inline constexpr std::string_view Home = "\x1b[H";
inline constexpr std::string_view End = "\x1b[F";
inline constexpr std::string_view Insert = "\x1b[2~";
inline constexpr std::string_view Delete = "\x1b[3~";
inline constexpr std::string_view PageUp = "\x1b[5~";
inline constexpr std::string_view PageDown = "\x1b[6~";
// F1 and F2 begin with ESC O, unlike the ESC [ of F5 and F12.
inline constexpr std::string_view F1 = "\x1bOP";
inline constexpr std::string_view F2 = "\x1bOQ";
inline constexpr std::string_view F5 = "\x1b[15~";
inline constexpr std::string_view F12 = "\x1b[24~";
// Control with a letter keeps the low five bits of its code: C is 0x43, which gives 0x03.
inline constexpr std::string_view CtrlC = "\x03";
inline constexpr std::string_view CtrlT = "\x14";
inline constexpr std::string_view CtrlU = "\x15";

}  // namespace kelvane::e2e::keys
