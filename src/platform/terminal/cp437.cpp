#include "platform/terminal/cp437.h"

#include <algorithm>
#include <array>
#include <vector>

namespace kelvane {
namespace {

// The glyphs of the PC character set, by code.
constexpr std::array<char32_t, 256> kGlyphs = {
    // 0 is shown as a blank; 1 to 31 are the pictographs.
    U' ',      U'☺', U'☻',  U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○',  U'◙', U'♂', U'♀', U'♪', U'♫',
    U'☼',      U'►', U'◄',  U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑',  U'↓', U'→', U'←', U'∟', U'↔',
    U'▲',      U'▼', U' ',  U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',',
    U'-',      U'.', U'/',  U'0', U'1', U'2', U'3', U'4', U'5', U'6',  U'7', U'8', U'9', U':', U';',
    U'<',      U'=', U'>',  U'?', U'@', U'A', U'B', U'C', U'D', U'E',  U'F', U'G', U'H', U'I', U'J',
    U'K',      U'L', U'M',  U'N', U'O', U'P', U'Q', U'R', U'S', U'T',  U'U', U'V', U'W', U'X', U'Y',
    U'Z',      U'[', U'\\', U']', U'^', U'_', U'`', U'a', U'b', U'c',  U'd', U'e', U'f', U'g', U'h',
    U'i',      U'j', U'k',  U'l', U'm', U'n', U'o', U'p', U'q', U'r',  U's', U't', U'u', U'v', U'w',
    U'x',      U'y', U'z',  U'{', U'|', U'}', U'~', U'⌂', U'Ç', U'ü',  U'é', U'â', U'ä', U'à', U'å',
    U'ç',      U'ê', U'ë',  U'è', U'ï', U'î', U'ì', U'Ä', U'Å', U'É',  U'æ', U'Æ', U'ô', U'ö', U'ò',
    U'û',      U'ù', U'ÿ',  U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',  U'á', U'í', U'ó', U'ú', U'ñ',
    U'Ñ',      U'ª', U'º',  U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«',  U'»', U'░', U'▒', U'▓', U'│',
    U'┤',      U'╡', U'╢',  U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜',  U'╛', U'┐', U'└', U'┴', U'┬',
    U'├',      U'─', U'┼',  U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠',  U'═', U'╬', U'╧', U'╨', U'╤',
    U'╥',      U'╙', U'╘',  U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█',  U'▄', U'▌', U'▐', U'▀', U'α',
    U'ß',      U'Γ', U'π',  U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω',  U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡',      U'±', U'≥',  U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙',  U'·', U'√', U'ⁿ', U'²', U'■',
    U'\u00A0',
};

// What stands for each code on a terminal without the PC glyphs. 32 to 126
// are themselves; the rest look as much like their glyph as ASCII allows.
constexpr std::array<char, 256> kAscii = [] {
    constexpr char kLow[] = " oo****.#o#oo***><|!PS-|^v><L-^v";
    constexpr char kHigh[] =
        "CueaaaaceeeiiiAA"
        "EaAooouuyOUcLYPf"
        "aiounNao?--%%!<>"
        "###|++++++|+++++"
        "++++-++++++++=++"
        "+++++++++++#####"
        "aBGpSsutFOOd8oen"
        "=+><()/~o..vn2# ";
    std::array<char, 256> table{};
    for (int code = 0; code < 32; ++code) table[static_cast<std::size_t>(code)] = kLow[code];
    for (int code = 32; code < 127; ++code)
        table[static_cast<std::size_t>(code)] = static_cast<char>(code);
    table[127] = '^';
    for (int code = 128; code < 256; ++code) {
        table[static_cast<std::size_t>(code)] = kHigh[code - 128];
    }
    return table;
}();

// Code points that are typed for a glyph of the set without being its own.
struct LookAlike {
    char32_t codepoint;
    std::uint8_t code;
};
constexpr std::array<LookAlike, 8> kLookAlikes = {{
    {U'β', 225},  // Greek beta for the sharp s
    {U'μ', 230},  // Greek mu for the micro sign
    {U'Ω', 234},  // the ohm sign for omega
    {U'∑', 228},  // the n-ary sum for sigma
    {U'ϕ', 237},  // the phi symbol
    {U'∅', 237},  // the empty set, drawn alike
    {U'∈', 238},  // element of, drawn like epsilon
    {U'ð', 235},  // eth, drawn like delta
}};

struct Utf8Table {
    std::array<std::array<char, 4>, 256> bytes{};
    std::array<std::uint8_t, 256> length{};
};

const Utf8Table& utf8Table() {
    static const Utf8Table table = [] {
        Utf8Table built;
        for (std::size_t code = 0; code < 256; ++code) {
            std::string encoded;
            appendUtf8(encoded, kGlyphs[code]);
            for (std::size_t i = 0; i < encoded.size(); ++i) built.bytes[code][i] = encoded[i];
            built.length[code] = static_cast<std::uint8_t>(encoded.size());
        }
        return built;
    }();
    return table;
}

/// Every code point that is typed for a code, in the order of the code points,
/// for a binary search: each key of a UTF-8 terminal is looked up here.
const std::vector<LookAlike>& typedCodes() {
    static const std::vector<LookAlike> table = [] {
        std::vector<LookAlike> built;
        const auto add = [&built](char32_t codepoint, std::uint8_t code) {
            // A code point drawn for two codes stands for the lower one.
            for (const LookAlike& known : built) {
                if (known.codepoint == codepoint) return;
            }
            built.push_back({codepoint, code});
        };
        // 32 to 126 are ASCII and looked up apart; the blank of code 0 is not typed.
        for (std::size_t code = 1; code < kGlyphs.size(); ++code) {
            add(kGlyphs[code], static_cast<std::uint8_t>(code));
        }
        for (const LookAlike& alike : kLookAlikes) add(alike.codepoint, alike.code);
        std::sort(built.begin(), built.end(),
                  [](const LookAlike& a, const LookAlike& b) { return a.codepoint < b.codepoint; });
        return built;
    }();
    return table;
}

}  // namespace

char32_t cp437ToUnicode(std::uint8_t code) { return kGlyphs[code]; }

std::optional<std::uint8_t> cp437FromUnicode(char32_t codepoint) {
    if (codepoint < 0x80) return static_cast<std::uint8_t>(codepoint);
    const std::vector<LookAlike>& table = typedCodes();
    const auto found = std::lower_bound(
        table.begin(), table.end(), codepoint,
        [](const LookAlike& entry, char32_t wanted) { return entry.codepoint < wanted; });
    if (found == table.end() || found->codepoint != codepoint) return std::nullopt;
    return found->code;
}

std::string_view cp437Utf8(std::uint8_t code) {
    const Utf8Table& table = utf8Table();
    return {table.bytes[code].data(), table.length[code]};
}

char cp437Ascii(std::uint8_t code) { return kAscii[code]; }

std::string_view cp437Glyph(std::uint8_t code, bool utf8) {
    if (utf8) return cp437Utf8(code);
    return {&kAscii[code], 1};
}

void appendUtf8(std::string& out, char32_t codepoint) {
    const auto byte = [&out](char32_t value) { out.push_back(static_cast<char>(value)); };
    if (codepoint < 0x80) {
        byte(codepoint);
    } else if (codepoint < 0x800) {
        byte(0xC0 | (codepoint >> 6));
        byte(0x80 | (codepoint & 0x3F));
    } else if (codepoint < 0x10000) {
        byte(0xE0 | (codepoint >> 12));
        byte(0x80 | ((codepoint >> 6) & 0x3F));
        byte(0x80 | (codepoint & 0x3F));
    } else {
        byte(0xF0 | (codepoint >> 18));
        byte(0x80 | ((codepoint >> 12) & 0x3F));
        byte(0x80 | ((codepoint >> 6) & 0x3F));
        byte(0x80 | (codepoint & 0x3F));
    }
}

}  // namespace kelvane
