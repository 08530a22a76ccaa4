#include "platform/terminal/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kelvane {
namespace {

struct GlyphCase {
    // An int, so that a failure trace prints the number; a std::uint8_t would be streamed as a
    // character.
    int code;
    const char* utf8;
    char ascii;
};

// Samples from each part of the set, with the look-alike used without UTF-8.
constexpr GlyphCase kGlyphCases[] = {
    {0, " ", ' '},   {1, "☺", 'o'},   {7, "•", '.'},   {10, "◙", '#'},  {13, "♪", '*'},
    {21, "§", 'S'},  {27, "←", '<'},  {31, "▼", 'v'},  {32, " ", ' '},  {65, "A", 'A'},
    {126, "~", '~'}, {127, "⌂", '^'}, {128, "Ç", 'C'}, {155, "¢", 'c'}, {158, "₧", 'P'},
    {171, "½", '%'}, {176, "░", '#'}, {179, "│", '|'}, {186, "║", '|'}, {196, "─", '-'},
    {201, "╔", '+'}, {205, "═", '='}, {219, "█", '#'}, {224, "α", 'a'}, {225, "ß", 'B'},
    {227, "π", 'p'}, {248, "°", 'o'}, {253, "²", '2'}, {254, "■", '#'}, {255, "\u00A0", ' '},
};

TEST(Cp437, GlyphsAndAsciiStandInsOfSampleCodes) {
    for (const GlyphCase& sample : kGlyphCases) {
        const auto code = static_cast<std::uint8_t>(sample.code);
        SCOPED_TRACE(sample.code);
        EXPECT_EQ(cp437Utf8(code), sample.utf8);
        EXPECT_EQ(cp437Glyph(code, true), sample.utf8);
        EXPECT_EQ(cp437Ascii(code), sample.ascii);
        EXPECT_EQ(cp437Glyph(code, false), std::string(1, sample.ascii));
    }
}

TEST(Cp437, EveryGlyphIsOnePrintableCharacterOfItsOwn) {
    std::set<char32_t> seen;
    // Code 0 is left out because it shows a space, as 32 does, and would fail the check for
    // distinct glyphs.
    for (int code = 1; code < 256; ++code) {
        SCOPED_TRACE(code);
        const auto byte = static_cast<std::uint8_t>(code);
        const char32_t glyph = cp437ToUnicode(byte);
        // Rules out the C0 controls, DEL and the C1 controls 0x80 to 0x9F; the no-break space of
        // code 255, 0xA0, just passes.
        EXPECT_TRUE(glyph >= 0x20 && glyph != 0x7F && !(glyph >= 0x80 && glyph < 0xA0));
        EXPECT_TRUE(seen.insert(glyph).second) << "the glyph of another code";
        std::string encoded;
        appendUtf8(encoded, glyph);
        EXPECT_EQ(cp437Utf8(byte), encoded);
        const char ascii = cp437Ascii(byte);
        EXPECT_TRUE(ascii >= 0x20 && ascii < 0x7F);
        if (code >= 32 && code < 127) {
            EXPECT_EQ(ascii, static_cast<char>(code));
        }
    }
}

TEST(Cp437, EveryGlyphMapsBackToItsCode) {
    for (int code = 1; code < 256; ++code) {
        EXPECT_EQ(cp437FromUnicode(cp437ToUnicode(static_cast<std::uint8_t>(code))), code);
    }
}

// ASCII wins over the glyphs here: Escape gives 27 although code 27 is drawn as an arrow. A
// look-alike shares a code, so Greek beta gives 225, the code of the sharp s.
TEST(Cp437, TypedCodePointsOutsideTheTable) {
    const struct {
        char32_t codepoint;
        std::optional<std::uint8_t> code;
    } cases[] = {
        {U'a', 'a'},
        {U'\x1b', 27},
        {U'\x7f', 127},  // ASCII is itself
        {U'β', 225},
        {U'μ', 230},
        {U'Ω', 234},                // look-alikes
        {U'\u0085', std::nullopt},  // a C1 control
        {U'€', std::nullopt},
        {U'中', std::nullopt},
        {U'😀', std::nullopt},
    };
    for (const auto& sample : cases) {
        EXPECT_EQ(cp437FromUnicode(sample.codepoint), sample.code)
            << "U+" << std::hex << static_cast<unsigned>(sample.codepoint);
    }
}

TEST(Cp437, Utf8EncodingAtTheLengthBoundaries) {
    const struct {
        char32_t codepoint;
        const char* bytes;
    } cases[] = {
        {0x7F, "\x7f"},
        {0x80, "\xc2\x80"},
        {0x7FF, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"},
        {0xFFFF, "\xef\xbf\xbf"},
        {0x10000, "\xf0\x90\x80\x80"},
        {0x10FFFF, "\xf4\x8f\xbf\xbf"},
    };
    for (const auto& sample : cases) {
        // Starts with text in the string, so that an encoder that overwrote it would fail.
        std::string out = "x";
        appendUtf8(out, sample.codepoint);
        EXPECT_EQ(out, std::string("x") + sample.bytes);
    }
}

}  // namespace
}  // namespace kelvane
