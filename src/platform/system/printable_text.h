#pragma once

#include <string>
#include <string_view>

namespace kelvane {

/// Appends `byte` in the form \xNN (two capital hex digits), the one form in
/// which the program writes a byte that must not be shown as it is.
void appendEscapedByte(std::string& out, unsigned char byte);

/// `text` with its control bytes (below 32, and 127) written as \xNN, so that a
/// setting or a system reason shown in a message cannot act on the terminal that
/// reads it; other bytes (a UTF-8 path) stay as they are.
std::string printableText(std::string_view text);

/// `bytes` with every byte outside 32 to 126, and the backslash, written as
/// \xNN: plain ASCII on one line whatever the bytes were, and read back to
/// those bytes alone ("\x01" as text is \x5Cx01), for the system journal's
/// fields.
std::string escapedText(std::string_view bytes);

}  // namespace kelvane
