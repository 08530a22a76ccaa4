#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

/// The glyph that a PC character code stands for, as a Unicode code point.
/// Code 0 is shown as a blank; 1 to 31 and 127 are the pictographs of the PC set.
char32_t cp437ToUnicode(std::uint8_t code);

/// The PC character code of a glyph, for text typed at a UTF-8 terminal.
/// ASCII maps to itself; a few look-alike code points (Greek beta for the
/// sharp s, micro for mu, ...) map to the glyph they are commonly typed for.
std::optional<std::uint8_t> cp437FromUnicode(char32_t codepoint);

/// The code's glyph encoded as UTF-8 (one to three bytes, never a control code).
std::string_view cp437Utf8(std::uint8_t code);

/// A printable ASCII character that stands for the code where the terminal
/// cannot show the PC glyphs: 32 to 126 are themselves, the others a look-alike.
char cp437Ascii(std::uint8_t code);

/// The code as the terminal shows it: its glyph in UTF-8, or its ASCII stand-in.
std::string_view cp437Glyph(std::uint8_t code, bool utf8);

/// Appends a code point as UTF-8.
void appendUtf8(std::string& out, char32_t codepoint);

}  // namespace kelvane
