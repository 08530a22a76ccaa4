/*
 * Both text functions run one loop that copies the bytes a predicate keeps and hands the rest to
 * appendEscapedByte; they differ only in the predicate.
 */
#include "platform/system/printable_text.h"

#include <cstdio>

namespace kelvane {
namespace {

template <typename Keep>
std::string escapedWhere(std::string_view bytes, Keep keep) {
    std::string shown;
    // A lower bound: an escaped byte takes four characters, so the string may still grow.
    shown.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (keep(byte)) {
            shown += c;
        } else {
            appendEscapedByte(shown, byte);
        }
    }
    return shown;
}

}  // namespace

void appendEscapedByte(std::string& out, unsigned char byte) {
    // Four characters and the terminating null: byte 27 becomes \x1B.
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    out += escaped;
}

std::string printableText(std::string_view text) {
    return escapedWhere(text, [](unsigned char byte) { return byte >= 0x20 && byte != 0x7f; });
}

std::string escapedText(std::string_view bytes) {
    return escapedWhere(
        bytes, [](unsigned char byte) { return byte >= 32 && byte <= 126 && byte != '\\'; });
}

}  // namespace kelvane
