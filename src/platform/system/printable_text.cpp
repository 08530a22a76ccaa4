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

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

void appendEscapedByte(std::string& out, unsigned char byte) {
    // Four characters and the terminating null: byte 27 becomes \x1B.
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    out += escaped;
}

std::size_t utf8SequenceLength(std::string_view bytes) {
    if (bytes.empty()) return 0;
    const auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length = 0;
    char32_t point = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
    } else {
        return 0;  // a continuation byte, an overlong lead (C0, C1) or past U+10FFFF
    }
    if (bytes.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if (!isContinuation(next)) return 0;
        point = (point << 6) | (next & 0x3F);
    }
    // The shortest form only, no surrogate halves, nothing past U+10FFFF.
    if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) ||
        (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
        return 0;
    }
    return length;
}

std::string printableText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = utf8SequenceLength(text);
        const auto lead = static_cast<unsigned char>(text[0]);
        // C0 controls, DEL, and the C1 controls U+0080 to U+009F (C2 80 to
        // C2 9F): a terminal acts on a decoded U+009B as on ESC [.
        const bool control =
            (length == 1 && (lead < 0x20 || lead == 0x7f)) ||
            (length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0);
        if (length == 0 || control) {
            // A byte that begins no character (a raw C1 byte, a cut sequence)
            // is escaped alone; the bytes after it are read afresh.
            const std::size_t escaped = length == 0 ? 1 : length;
            for (std::size_t i = 0; i < escaped; ++i) {
                appendEscapedByte(shown, static_cast<unsigned char>(text[i]));
            }
            text.remove_prefix(escaped);
            continue;
        }
        shown.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return shown;
}

std::string escapedText(std::string_view bytes) {
    return escapedWhere(
        bytes, [](unsigned char byte) { return byte >= 32 && byte <= 126 && byte != '\\'; });
}

}  // namespace kelvane
