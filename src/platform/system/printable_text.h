#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvane {

/// Appends `byte` in the form \xNN (two capital hex digits), the one form in
/// which the program writes a byte that must not be shown as it is.
void appendEscapedByte(std::string& out, unsigned char byte);

/// The length of the well-formed UTF-8 character that `bytes` begins with (1
/// to 4), or 0 when they begin with none: a stray continuation byte, an
/// overlong form, a surrogate half, a code point past U+10FFFF or a cut
/// sequence.
std::size_t utf8SequenceLength(std::string_view bytes);

/// `text` as it may be written to a terminal: every control, C0 (below 32),
/// DEL and C1 (U+0080 to U+009F, the bytes C2 80 to C2 9F), and every byte
/// that is not part of well-formed UTF-8 (a raw 0x9B among them) written as
/// \xNN, so that a setting, a system reason or a server's words shown in a
/// message cannot act on the terminal that reads it; other characters (a
/// UTF-8 path, a printer's name in any script) stay as they are. The
/// journal's escapedText is stricter: its fields are plain ASCII.
std::string printableText(std::string_view text);

/// `bytes` with every byte outside 32 to 126, and the backslash, written as
/// \xNN: plain ASCII on one line whatever the bytes were, and read back to
/// those bytes alone ("\x01" as text is \x5Cx01), for the system journal's
/// fields.
std::string escapedText(std::string_view bytes);

}  // namespace kelvane
