/*
 * Copies text byte by byte, replacing control bytes with a visible escape: byte 27 becomes \x1B.
 */
#include "cli/printable_text.h"

#include <cstdio>

namespace kelvane {

std::string printableText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control bytes,
        // which would break UTF-8 text.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            // Backslash, x, two digits and the terminating null.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace kelvane
