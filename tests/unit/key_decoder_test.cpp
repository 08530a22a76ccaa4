/*
 * Feeds byte strings, as a terminal sends them, to a KeyDecoder and compares the keys that come
 * out with the PC keys expected. The table-driven tests go through one of two loops: decodeAll
 * pushes its input in one piece, while readThrough pushes only what fits and takes keys out in
 * between, so it can carry input longer than the decoder's buffer. The remaining tests call push,
 * next and nextForced by hand, because they check what happens between reads. A decoder keeps
 * unread bytes from call to call, so the order of calls matters and each test builds its own.
 * NeedMore means a prefix is held; nextForced stands for the moment when the wait for its
 * remainder has run out.
 */
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// GoogleTest finds this by argument-dependent lookup when a comparison of keys fails. It has to
// stay in the namespace of Key: inside the unnamed namespace below, that lookup would not see it
// and failures would lose this readable form.
void PrintTo(const Key& key, std::ostream* out) {
    switch (key.kind) {
        case Key::Kind::Character:
            *out << "character(" << int{key.code} << ")";
            break;
        case Key::Kind::Special:
            *out << "special(" << int(key.special) << ", " << int{key.number} << ")";
            break;
        case Key::Kind::Unmappable:
            *out << "unmappable";
            break;
    }
}

namespace {

using S = SpecialKey;

// Takes an int so that cases can give either a character or a number, and keeps only the low byte;
// codes must therefore lie in 0 to 255, since 256 would silently become 0.
Key ch(int code) { return Key::character(static_cast<std::uint8_t>(code)); }
// The number's meaning depends on the key: 5 for F5, the value 1 (not the character '1') for
// Alt-1, and the capital letter's code for Alt with a letter. Keys without a number are compared
// with 0.
Key sp(SpecialKey s, int number = 0) { return Key::named(s, static_cast<std::uint8_t>(number)); }

constexpr const char* kXterm = "xterm-256color";
constexpr const char* kLinux = "linux";

/// The keys that the decoder gives for the bytes, taking a held prefix as a key
/// of its own where it would have waited (as the keyboard does after the wait).
struct Decoded {
    // In the order the decoder gave them, forced keys included.
    std::vector<Key> keys;
    bool waited = false;  ///< a prefix was held until forced
};

// Pushes everything at once, so the bytes must fit in the decoder's free room; readThrough is for
// longer input. Bytes left from an earlier push are decoded first, which the tests that force a
// prefix and then call this rely on.
Decoded decodeAll(KeyDecoder& decoder, const std::string& bytes) {
    decoder.push(bytes);
    Decoded out;
    for (;;) {
        KeyDecoder::Result result = decoder.next();
        if (result.status == KeyDecoder::Status::NeedMore) {
            // Set once and never cleared, so a single wait anywhere in the input shows in the
            // result. Without this record a forced key would look the same as one decoded
            // directly.
            out.waited = true;
            // Forcing replaces the NeedMore result, so the check below sees the forced key. The
            // loop then goes on with next(), because forcing one key can leave further bytes
            // behind it: of a forced ESC [ 1, the 1 is still to come.
            result = decoder.nextForced();
        }
        if (result.status != KeyDecoder::Status::Key) break;
        out.keys.push_back(result.key);
    }
    return out;
}

// One row of the tables: the terminal and the mode to build the decoder with, the bytes to send
// and the exact list of keys expected. The bytes are a std::string so that a row can hold a zero
// byte.
struct KeyCase {
    const char* name;
    const char* term;
    bool utf8;
    std::string bytes;
    std::vector<Key> keys;
};

// Shows a case by its name in the test output instead of a dump of its members, whose bytes are
// mostly control characters.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

// Has no members of its own: it names the suite that the tables below attach to. The first
// argument of each table tells its cases apart and must be unique within the suite.
class TerminalBytes : public testing::TestWithParam<KeyCase> {};

// Three things must hold for each row: the keys match in number and order, no prefix had to be
// forced, and nothing is left over. The second matters because decodeAll would hide a needless
// wait by forcing the key, which a user would notice as a delay.
TEST_P(TerminalBytes, GiveThePcKeys) {
    const KeyCase& c = GetParam();
    KeyDecoder decoder(c.term, c.utf8);
    const Decoded decoded = decodeAll(decoder, c.bytes);
    EXPECT_EQ(decoded.keys, c.keys);
    EXPECT_FALSE(decoded.waited) << "a complete sequence must not wait for more bytes";
    EXPECT_FALSE(decoder.holdsBytes());
}

// A key may arrive as ESC [ or as ESC O with the same final letter, and Home and End also as
// numbers before a tilde; all spellings must give one key. In ESC [ 1 ; 2 D the 2 is one plus the
// Shift bit 1. Shift is dropped there, giving plain Left, whereas Shift-Tab has a sequence and a
// key of its own.
INSTANTIATE_TEST_SUITE_P(
    CursorBlock, TerminalBytes,
    testing::Values(KeyCase{"UpCsi", kXterm, true, "\x1b[A", {sp(S::Up)}},
                    KeyCase{"UpSs3", kXterm, true, "\x1bOA", {sp(S::Up)}},
                    KeyCase{"Down", kXterm, true, "\x1b[B", {sp(S::Down)}},
                    KeyCase{"Right", kXterm, true, "\x1b[C", {sp(S::Right)}},
                    KeyCase{"LeftSs3", kXterm, true, "\x1bOD", {sp(S::Left)}},
                    KeyCase{"HomeCsiH", kXterm, true, "\x1b[H", {sp(S::Home)}},
                    KeyCase{"HomeSs3H", kXterm, true, "\x1bOH", {sp(S::Home)}},
                    KeyCase{"HomeCsi1Tilde", kXterm, true, "\x1b[1~", {sp(S::Home)}},
                    KeyCase{"HomeCsi1TildeLinux", kLinux, true, "\x1b[1~", {sp(S::Home)}},
                    KeyCase{"HomeCsi7Tilde", kXterm, true, "\x1b[7~", {sp(S::Home)}},
                    KeyCase{"EndCsiF", kXterm, true, "\x1b[F", {sp(S::End)}},
                    KeyCase{"EndSs3F", kXterm, true, "\x1bOF", {sp(S::End)}},
                    KeyCase{"EndCsi4Tilde", kXterm, true, "\x1b[4~", {sp(S::End)}},
                    KeyCase{"EndCsi4TildeLinux", kLinux, true, "\x1b[4~", {sp(S::End)}},
                    KeyCase{"EndCsi8Tilde", kXterm, true, "\x1b[8~", {sp(S::End)}},
                    KeyCase{"Insert", kXterm, true, "\x1b[2~", {sp(S::Insert)}},
                    KeyCase{"Delete", kXterm, true, "\x1b[3~", {sp(S::Delete)}},
                    KeyCase{"PageUp", kXterm, true, "\x1b[5~", {sp(S::PageUp)}},
                    KeyCase{"PageDown", kLinux, true, "\x1b[6~", {sp(S::PageDown)}},
                    KeyCase{"ShiftLeftIsLeft", kXterm, true, "\x1b[1;2D", {sp(S::Left)}},
                    KeyCase{"ShiftTab", kXterm, true, "\x1b[Z", {sp(S::ShiftTab)}},
                    KeyCase{"KeypadFiveHasNoPcMeaning", kXterm, true, "\x1b[E", {sp(S::Other)}}));

// The second number is one plus the modifier bits: Shift 1, Alt 2, Ctrl 4. So 5 is Ctrl, 6 is Ctrl
// with Shift and counts as Ctrl, and 7 is Ctrl with Alt and counts as Alt. The Alt forms share
// AltCursor whichever cursor key was pressed, and an extra Esc in front means the same as the Alt
// bit.
INSTANTIATE_TEST_SUITE_P(
    CtrlAndAltCursor, TerminalBytes,
    testing::Values(KeyCase{"CtrlLeft", kXterm, true, "\x1b[1;5D", {sp(S::CtrlLeft)}},
                    KeyCase{"CtrlRight", kXterm, true, "\x1b[1;5C", {sp(S::CtrlRight)}},
                    KeyCase{"CtrlUp", kXterm, true, "\x1b[1;5A", {sp(S::CtrlUp)}},
                    KeyCase{"CtrlDown", kXterm, true, "\x1b[1;5B", {sp(S::CtrlDown)}},
                    KeyCase{"CtrlHome", kXterm, true, "\x1b[1;5H", {sp(S::CtrlHome)}},
                    KeyCase{"CtrlEnd", kXterm, true, "\x1b[1;5F", {sp(S::CtrlEnd)}},
                    KeyCase{"CtrlPageUp", kXterm, true, "\x1b[5;5~", {sp(S::CtrlPageUp)}},
                    KeyCase{"CtrlPageDown", kXterm, true, "\x1b[6;5~", {sp(S::CtrlPageDown)}},
                    KeyCase{"CtrlInsert", kXterm, true, "\x1b[2;5~", {sp(S::CtrlInsert)}},
                    KeyCase{"CtrlDelete", kXterm, true, "\x1b[3;5~", {sp(S::CtrlDelete)}},
                    KeyCase{"CtrlShiftLeft", kXterm, true, "\x1b[1;6D", {sp(S::CtrlLeft)}},
                    KeyCase{"AltUp", kXterm, true, "\x1b[1;3A", {sp(S::AltCursor)}},
                    KeyCase{"AltDelete", kXterm, true, "\x1b[3;3~", {sp(S::AltCursor)}},
                    KeyCase{"EscPrefixedUp", kXterm, true, "\x1b\x1b[A", {sp(S::AltCursor)}},
                    KeyCase{"CtrlAltHome", kXterm, true, "\x1b[1;7H", {sp(S::AltCursor)}}));

// The same modifier numbers apply here, with Ctrl or Alt again taking precedence over Shift: 6
// gives CtrlFunction and 4 gives AltFunction. The numbers before a tilde are no simple offset from
// the key's number: 25 is Shift-F3 but 34 is Shift-F10, nine codes for seven keys, so they need a
// table. The Linux console sends F1 to F5 with a second bracket, ESC [ [ A to ESC [ [ E.
INSTANTIATE_TEST_SUITE_P(
    FunctionKeys, TerminalBytes,
    testing::Values(
        KeyCase{"F1Ss3", kXterm, true, "\x1bOP", {sp(S::Function, 1)}},
        KeyCase{"F1Csi11", kXterm, true, "\x1b[11~", {sp(S::Function, 1)}},
        KeyCase{"F5", kXterm, true, "\x1b[15~", {sp(S::Function, 5)}},
        KeyCase{"F12", kXterm, true, "\x1b[24~", {sp(S::Function, 12)}},
        KeyCase{"ShiftF1", kXterm, true, "\x1b[1;2P", {sp(S::ShiftFunction, 1)}},
        KeyCase{"ShiftF5", kXterm, true, "\x1b[15;2~", {sp(S::ShiftFunction, 5)}},
        KeyCase{"CtrlF1", kXterm, true, "\x1b[1;5P", {sp(S::CtrlFunction, 1)}},
        KeyCase{"CtrlF12", kXterm, true, "\x1b[24;5~", {sp(S::CtrlFunction, 12)}},
        KeyCase{"CtrlShiftF1", kXterm, true, "\x1b[1;6P", {sp(S::CtrlFunction, 1)}},
        KeyCase{"AltF1", kXterm, true, "\x1b[1;3P", {sp(S::AltFunction, 1)}},
        KeyCase{"AltF12", kXterm, true, "\x1b[24;3~", {sp(S::AltFunction, 12)}},
        KeyCase{"AltShiftF3", kXterm, true, "\x1b[1;4R", {sp(S::AltFunction, 3)}},
        KeyCase{"ShiftF1OnCsiDriver", kLinux, true, "\x1b[1;2P", {sp(S::ShiftFunction, 1)}},
        KeyCase{"CtrlF12OnCsiDriver", kLinux, true, "\x1b[24;5~", {sp(S::CtrlFunction, 12)}},
        KeyCase{"LinuxF1", kLinux, true, "\x1b[[A", {sp(S::Function, 1)}},
        KeyCase{"LinuxF5", kLinux, true, "\x1b[[E", {sp(S::Function, 5)}},
        KeyCase{"LinuxF11", kLinux, true, "\x1b[23~", {sp(S::Function, 11)}},
        KeyCase{"LinuxShiftF3", kLinux, true, "\x1b[25~", {sp(S::ShiftFunction, 3)}},
        KeyCase{"LinuxShiftF10", kLinux, true, "\x1b[34~", {sp(S::ShiftFunction, 10)}},
        KeyCase{
            "RxvtShiftF3", "rxvt-unicode-256color", true, "\x1b[25~", {sp(S::ShiftFunction, 3)}}));

// Backspace arrives as 0x7F and must become 8, while 127 is kept for Ctrl-Backspace, which only
// the longer form ESC [ 27 ; 5 ; 127 ~ can tell apart. In that form the third number is the
// character and Ctrl is applied to it: 97, an 'a', becomes 1, and 13 becomes 10. The zero byte is
// built with a length, because a literal holding only a zero would make an empty string.
INSTANTIATE_TEST_SUITE_P(
    ControlBytes, TerminalBytes,
    testing::Values(KeyCase{"Enter", kXterm, true, "\r", {ch(13)}},
                    KeyCase{"Tab", kXterm, true, "\t", {ch(9)}},
                    KeyCase{"BackspaceDel", kXterm, true, "\x7f", {ch(8)}},
                    KeyCase{"BackspaceDelLinux", kLinux, true, "\x7f", {ch(8)}},
                    KeyCase{"CtrlH", kXterm, true, "\x08", {ch(8)}},
                    KeyCase{"CtrlJ", kXterm, true, "\n", {ch(10)}},
                    KeyCase{"CtrlA", kXterm, true, "\x01", {ch(1)}},
                    KeyCase{"CtrlC", kXterm, true, "\x03", {ch(3)}},
                    KeyCase{"CtrlK", kXterm, true, "\x0b", {ch(11)}},
                    KeyCase{"CtrlT", kXterm, true, "\x14", {ch(20)}},
                    KeyCase{"CtrlZ", kXterm, true, "\x1a", {ch(26)}},
                    KeyCase{"CtrlBackslash", kXterm, true, "\x1c", {ch(28)}},
                    KeyCase{"CtrlBracket", kXterm, true, "\x1d", {ch(29)}},
                    KeyCase{"CtrlCaret", kXterm, true, "\x1e", {ch(30)}},
                    KeyCase{"CtrlUnderscore", kXterm, true, "\x1f", {ch(31)}},
                    KeyCase{"NulIsCtrl2", kXterm, true, std::string(1, '\0'), {sp(S::Ctrl2)}},
                    KeyCase{
                        "CtrlBackspaceModifyOtherKeys", kXterm, true, "\x1b[27;5;127~", {ch(127)}},
                    KeyCase{"CtrlEnterModifyOtherKeys", kXterm, true, "\x1b[27;5;13~", {ch(10)}},
                    KeyCase{"CtrlAModifyOtherKeys", kXterm, true, "\x1b[27;5;97~", {ch(1)}},
                    KeyCase{"KeypadEnterApplicationMode", kLinux, true, "\x1bOM", {ch(13)}},
                    KeyCase{"KeypadDigitApplicationMode", kXterm, true, "\x1bOp", {ch('0')}},
                    KeyCase{"KeypadPlusApplicationMode", kXterm, true, "\x1bOk", {ch('+')}}));

// Some literals are split because a hex escape takes in every hex digit after it: written in one
// piece, the 'a' or the '1' would become part of the escape. Letters are reported as capitals, so
// Alt-a and Alt-A are one key, and digits by value. Alt with a character outside the known set
// gives Other, not the bare character, so it cannot be mistaken for typed text.
INSTANTIATE_TEST_SUITE_P(
    AltKeys, TerminalBytes,
    testing::Values(KeyCase{"AltA",
                            kXterm,
                            true,
                            "\x1b"
                            "a",
                            {sp(S::AltLetter, 'A')}},
                    KeyCase{"AltShiftZ", kXterm, true, "\x1bZ", {sp(S::AltLetter, 'Z')}},
                    KeyCase{"Alt1",
                            kXterm,
                            true,
                            "\x1b"
                            "1",
                            {sp(S::AltDigit, 1)}},
                    KeyCase{"Alt0",
                            kXterm,
                            true,
                            "\x1b"
                            "0",
                            {sp(S::AltDigit, 0)}},
                    KeyCase{"AltMinus", kXterm, true, "\x1b-", {sp(S::AltMinus)}},
                    KeyCase{"AltEquals", kLinux, true, "\x1b=", {sp(S::AltEquals)}},
                    KeyCase{"AltPeriod", kXterm, true, "\x1b.", {sp(S::Other)}},
                    KeyCase{"AltBackspace", kXterm, true, "\x1b\x7f", {sp(S::Other)}}));

// In UTF-8 mode a character is expected as its code in code page 437: U+00E9 becomes 130 and
// U+00B2 becomes 253. The section sign and the left arrow have glyphs there at 21 and 27, but
// those are also Ctrl-U and Esc, so they must come out as unmappable. A broken byte still gives
// one key. In byte mode high bytes pass through unchanged, and 0x9B is a character instead of the
// start of a sequence.
INSTANTIATE_TEST_SUITE_P(
    Text, TerminalBytes,
    testing::Values(
        KeyCase{"Ascii", kXterm, true, "a Z~", {ch('a'), ch(' '), ch('Z'), ch('~')}},
        KeyCase{"KeysInOneRead",
                kXterm,
                true,
                "1\x1b[A\x1b[3~2\r",
                {ch('1'), sp(S::Up), sp(S::Delete), ch('2'), ch(13)}},
        KeyCase{"AccentedLetter", kXterm, true, "\xc3\xa9", {ch(130)}},
        KeyCase{"SuperscriptTwo", kXterm, true, "\xc2\xb2", {ch(253)}},
        KeyCase{"House", kXterm, true, "\xe2\x8c\x82", {ch(127)}},
        KeyCase{"Omega", kXterm, true, "\xce\xa9", {ch(234)}},
        KeyCase{"FullBlock", kXterm, true, "\xe2\x96\x88", {ch(219)}},
        KeyCase{"SmileyGivesCode1", kXterm, true, "\xe2\x98\xba", {ch(1)}},
        KeyCase{"SectionSignIsNoEraseCommand", kXterm, true, "\xc2\xa7", {Key::unmappable()}},
        KeyCase{"LeftArrowGlyphIsNoEsc", kXterm, true, "\xe2\x86\x90", {Key::unmappable()}},
        KeyCase{"EuroHasNoPcForm", kXterm, true, "\xe2\x82\xac", {Key::unmappable()}},
        KeyCase{"CjkHasNoPcForm", kXterm, true, "\xe4\xb8\xad", {Key::unmappable()}},
        KeyCase{"BrokenUtf8", kXterm, true, "\xff", {Key::unmappable()}},
        KeyCase{"RawHighBytes", kXterm, false, "\x82\xe1\xff", {ch(0x82), ch(0xe1), ch(0xff)}},
        KeyCase{"RawCsiByteIsACharacter",
                kXterm,
                false,
                "\x9b"
                "A",
                {ch(0x9b), ch('A')}},
        KeyCase{"RawC1ByteIsACharacter", kXterm, false, "\x80\x9c", {ch(0x80), ch(0x9c)}},
        KeyCase{"RawStillDecodesSequences", kXterm, false, "\x1b[D\xe9", {sp(S::Left), ch(0xe9)}}));

// A sequence that is understood as a whole but stands for no PC key gives exactly one Other. Were
// it to fall apart, ESC [ 200 ~ would put its digits and tilde into the text as if typed.
INSTANTIATE_TEST_SUITE_P(
    NoPcMeaning, TerminalBytes,
    testing::Values(KeyCase{"UnknownCsi", kXterm, true, "\x1b[99x", {sp(S::Other)}},
                    KeyCase{"FocusIn", kXterm, true, "\x1b[I", {sp(S::Other)}},
                    KeyCase{"PasteStart", kXterm, true, "\x1b[200~", {sp(S::Other)}},
                    KeyCase{"CtrlAltLetter", kXterm, true, "\x1b\x01", {sp(S::Other)}},
                    KeyCase{"AltEnter", kXterm, true, "\x1b\r", {sp(S::Other)}}));

// A sequence with an intermediate byte before a final letter crashes the
// decoder library when given to it unguarded. None is a key.
INSTANTIATE_TEST_SUITE_P(
    MalformedSequences, TerminalBytes,
    testing::Values(
        KeyCase{"IntermediateBeforeLetter", kXterm, true, "\x1b[1 D", {sp(S::Other)}},
        KeyCase{"IntermediateOnly", kXterm, true, "\x1b[ D", {sp(S::Other)}},
        KeyCase{"PrivateMarkerAndIntermediate", kLinux, true, "\x1b[?1;2$A", {sp(S::Other)}},
        KeyCase{"EightBitCsi",
                kXterm,
                true,
                "\x9b"
                "1 D",
                {sp(S::Other)}},
        KeyCase{"AltPrefixed", kXterm, true, "\x1b\x1b[1/5D", {sp(S::Other)}},
        KeyCase{"IntermediateBeforeTilde", kXterm, true, "\x1b[1 ~", {sp(S::Other)}},
        KeyCase{"KeysAroundItAreKept",
                kXterm,
                true,
                "a\x1b[1!Hb\x1b[H",
                {ch('a'), sp(S::Other), ch('b'), sp(S::Home)}},
        KeyCase{"ByteModeIntermediate", kXterm, false, "\x1b[1 D\x9b", {sp(S::Other), ch(0x9b)}},
        // 0x9B inside a UTF-8 character begins nothing: the text is untouched.
        KeyCase{
            "Utf8ContinuationIs9B", kXterm, true, "\xe2\x95\x9b D", {ch(0xbe), ch(' '), ch('D')}}));

// Control sequences of no key's form: a private marker, numbers missing or
// more than a key sends. The decoder library would read outside its tables or
// make a key of an unset value; each is one unknown sequence, ignored.
INSTANTIATE_TEST_SUITE_P(
    UnmappedSequences, TerminalBytes,
    testing::Values(
        KeyCase{"PrivateMarkerShiftTab", kXterm, true, "\x1b[?Z", {sp(S::Other)}},
        KeyCase{"PrivateMarkerF1", kXterm, true, "\x1b[=P", {sp(S::Other)}},
        KeyCase{"PrivateMarkerDown", kLinux, false, "\x1b[>B", {sp(S::Other)}},
        KeyCase{"PrivateMarkerModifiedUp", kXterm, true, "\x1b[?1;2A", {sp(S::Other)}},
        KeyCase{"PrivateMarkerTilde", kXterm, true, "\x1b[?3~", {sp(S::Other)}},
        KeyCase{"EightBitPrivateMarker", kXterm, true, "\x9b?Z", {sp(S::Other)}},
        KeyCase{"SgrMouseReport", kXterm, true, "\x1b[<0;12;5M", {sp(S::Other)}},
        KeyCase{"DeviceAttributesReport", kXterm, true, "\x1b[>1;2c", {sp(S::Other)}},
        KeyCase{"CharacterCodeMissing", kXterm, true, "\x1b[;5u", {sp(S::Other)}},
        KeyCase{"NoNumberAtAll", kXterm, true, "\x1b[u", {sp(S::Other)}},
        KeyCase{"ModifiedKeyWithoutCode", kXterm, true, "\x1b[27;5~", {sp(S::Other)}},
        KeyCase{"ModifiedKeyEmptyCode", kXterm, true, "\x1b[27;5;~", {sp(S::Other)}},
        KeyCase{"MoreNumbersThanAKey", kXterm, true, "\x1b[1;5;1;1D", {sp(S::Other)}},
        KeyCase{"SeventeenSeparators", kXterm, true, "\x1b[;;;;;;;;;;;;;;;;;1A", {sp(S::Other)}},
        KeyCase{"NumberTooLong", kXterm, true, "\x1b[1000000000000000000003~", {sp(S::Other)}},
        KeyCase{"SubParameter", kXterm, true, "\x1b[1:5D", {sp(S::Other)}},
        KeyCase{"ControlByteInside", kXterm, true, "\x1b[1\rA", {sp(S::Other)}},
        KeyCase{"KeysAroundThemAreKept",
                kXterm,
                true,
                "a\x1b[?1;2Ab\x1b[1;2A",
                {ch('a'), sp(S::Other), ch('b'), sp(S::Up)}}));

// A sequence ending in ~ names its key by its first number. Without one the
// decoder library takes the numbers from whatever the sequence before left
// behind: F1 a second time after F1, an 'a' after Ctrl-A in its modified-key
// form, and after ESC [ 27 ; ; ; u (an empty third number) a key symbol read
// from outside the library's table of control codes. That pair is the shortest
// input with which fuzzing found it. Each is one unknown sequence, ignored.
INSTANTIATE_TEST_SUITE_P(
    TildeWithoutNumber, TerminalBytes,
    testing::Values(
        KeyCase{"AfterAnUnknownModifiedKey",
                kXterm,
                true,
                "\x1b[27;;;u\x1b[~",
                {sp(S::Other), sp(S::Other)}},
        KeyCase{"AfterAnUnknownModifiedKeyByteMode",
                kLinux,
                false,
                "\x1b[27;;;u\x1b[~",
                {sp(S::Other), sp(S::Other)}},
        KeyCase{"AfterAFunctionKey",
                kXterm,
                true,
                "\x1b[11~\x1b[~",
                {sp(S::Function, 1), sp(S::Other)}},
        KeyCase{"AfterDelete", kLinux, true, "\x1b[3~\x1b[~", {sp(S::Delete), sp(S::Other)}},
        KeyCase{"AfterACtrlLetter", kXterm, true, "\x1b[27;5;97~\x1b[~", {ch(1), sp(S::Other)}},
        KeyCase{"EightBit", kXterm, true, "\x1b[24~\x9b~", {sp(S::Function, 12), sp(S::Other)}},
        KeyCase{
            "OnlyAModifier", kXterm, true, "\x1b[24~\x1b[;5~", {sp(S::Function, 12), sp(S::Other)}},
        KeyCase{"TheKeysAfterItWork",
                kXterm,
                true,
                "\x1b[~\x1b[3~a",
                {sp(S::Other), sp(S::Delete), ch('a')}}));

// The openers of control strings are Alt keys too; the decoder library would
// hold every byte after them until a string terminator.
INSTANTIATE_TEST_SUITE_P(ControlStringOpeners, TerminalBytes,
                         testing::Values(KeyCase{"AltShiftPIsAltP",
                                                 kXterm,
                                                 true,
                                                 "\x1bPab",
                                                 {sp(S::AltLetter, 'P'), ch('a'), ch('b')}},
                                         KeyCase{"AltBracketAndText",
                                                 kXterm,
                                                 true,
                                                 "\x1b]0;t\a",
                                                 {sp(S::Other), ch('0'), ch(';'), ch('t'), ch(7)}},
                                         KeyCase{"EightBitOpeners",
                                                 kXterm,
                                                 true,
                                                 "\x90z\x9dy",
                                                 {sp(S::Other), ch('z'), sp(S::Other), ch('y')}}));

/// Pushes the bytes as the keyboard does, as many as there is room for, and
/// takes the keys out between; fails when the decoder waits for more while it
/// has no room to take it.
std::vector<Key> readThrough(KeyDecoder& decoder, std::string_view bytes) {
    std::vector<Key> keys;
    for (;;) {
        // Keys are taken out until none is ready before more bytes go in, so the free room is as
        // large as it can be at each push.
        KeyDecoder::Result result = decoder.next();
        if (result.status == KeyDecoder::Status::Key) {
            keys.push_back(result.key);
            continue;
        }
        if (result.status == KeyDecoder::Status::NeedMore) {
            EXPECT_GT(decoder.room(), 0U) << "an unfinished sequence fills the decoder";
            // With no room the push below would take zero bytes and the state would never change,
            // so returning here ends what would be an endless loop after the failure is recorded.
            if (decoder.room() == 0) return keys;
        }
        // Reached only when no complete key is left; a prefix may still be held, which the loop
        // after this one forces out.
        if (bytes.empty()) break;
        const std::size_t take = std::min(decoder.room(), bytes.size());
        decoder.push(bytes.substr(0, take));
        bytes.remove_prefix(take);
    }
    // The input has ended, so whatever is still held is forced, as after the keyboard's wait. A
    // run of 400 Esc with nothing behind it yields its single Esc key here and not in the loop
    // above.
    for (KeyDecoder::Result last = decoder.nextForced(); last.status == KeyDecoder::Status::Key;
         last = decoder.nextForced()) {
        keys.push_back(last.key);
    }
    return keys;
}

// The count is of parts, not bytes: "1;" 300 times is 600 bytes. Zero or fewer times gives an
// empty string.
std::string repeated(std::string_view part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

// Takes the list by value and returns the longer copy, so it can be used inside a table row: one
// Alt-P followed by 300 times 'q' makes 301 expected keys.
std::vector<Key> withRepeated(std::vector<Key> keys, Key key, std::size_t times) {
    keys.insert(keys.end(), times, key);
    return keys;
}

// Has no terminal and no mode, unlike KeyCase, because the test runs each row in both modes. The
// bytes must therefore mean the same in both, which the plain ASCII used in the table does.
struct LongCase {
    const char* name;
    std::string bytes;
    std::vector<Key> keys;
};

void PrintTo(const LongCase& c, std::ostream* out) { *out << c.name; }

class LongInput : public testing::TestWithParam<LongCase> {};

// The name's first half is checked inside readThrough, which records a failure when an unfinished
// sequence leaves no room; the second half by the ordinary keys that end most rows.
TEST_P(LongInput, NeverFillsTheDecoderAndTheKeysAfterItWork) {
    for (const bool utf8 : {true, false}) {
        // A new decoder for each mode, so that nothing held or half skipped in the first run can
        // reach the second.
        KeyDecoder decoder(kXterm, utf8);
        EXPECT_EQ(readThrough(decoder, GetParam().bytes), GetParam().keys) << "utf8 " << utf8;
        EXPECT_FALSE(decoder.holdsBytes());
    }
}

// What ends the skipping decides what is lost. A final byte such as 'A' belongs to the sequence
// and goes with it, so only 'z' remains. Enter and Esc do not belong to it: Enter comes out as 13,
// and Esc begins the next key, here Up. The Esc run before [A gives AltCursor, the same as two
// Escs before it do.
INSTANTIATE_TEST_SUITE_P(
    Sequences, LongInput,
    testing::Values(
        // Past the longest key the sequence ends as an unknown one; the rest of
        // it, up to its final byte, is dropped.
        LongCase{"UnfinishedThenItsFinal",
                 "\x1b[" + repeated("1;", 300) + "Az",
                 {sp(S::Other), ch('z')}},
        LongCase{"UnfinishedThenEnter",
                 "\x1b[" + repeated("9", 600) + "\r4",
                 {sp(S::Other), ch(13), ch('4')}},
        LongCase{"UnfinishedThenEsc",
                 "\x1b[" + repeated("9", 600) + "\x1b[A",
                 {sp(S::Other), sp(S::Up)}},
        LongCase{"IntermediatesWithoutEnd",
                 "\x1b[" + repeated(" ", 400) + "~x",
                 {sp(S::Other), ch('x')}},
        LongCase{"JustLongerThanAKey", "\x1b[" + repeated("1", 40) + "A", {sp(S::Other)}},
        // The decoder reads any run of Esc as one, and holds it all.
        LongCase{"EscRun", repeated("\x1b", 400) + "[A", {sp(S::AltCursor)}},
        LongCase{"EscRunAlone", repeated("\x1b", 400), {ch(27)}},
        LongCase{"ControlStringWithoutEnd", "\x1bP" + repeated("q", 300),
                 withRepeated({sp(S::AltLetter, 'P')}, ch('q'), 300)}));

TEST(KeyDecoderMalformed, AForcedSequenceStartLeavesTheNextKeysAlone) {
    // ESC [ 1 on its own for the wait: Alt-[ and a 1; the bytes after it are
    // keys of their own again.
    KeyDecoder decoder(kXterm, true);
    decoder.push("\x1b[1");
    EXPECT_EQ(decoder.next().status, KeyDecoder::Status::NeedMore);
    // One forced call gives one key: Alt-[, which has no PC meaning. The '1' stays in the decoder
    // as ordinary text.
    EXPECT_EQ(decoder.nextForced().key, sp(S::Other));
    const Decoded decoded = decodeAll(decoder, "\x1b[A\x1b[1 D");
    // The first key comes from the earlier push. The last shows that the check for intermediate
    // bytes works again after a forced start: ESC [ 1 space D is one unknown key and not Left.
    EXPECT_EQ(decoded.keys, (std::vector<Key>{ch('1'), sp(S::Up), sp(S::Other)}));
}

// The space that makes the sequence malformed arrives in a read of its own, and the final D in a
// third. The decoder has to remember across the calls that the sequence is bad, keep asking for
// more until the D, and then leave the 'z' as a key.
TEST(KeyDecoderMalformed, AGuardedSequenceMaySpanReads) {
    KeyDecoder decoder(kXterm, true);
    decoder.push("\x1b[1");
    EXPECT_EQ(decoder.next().status, KeyDecoder::Status::NeedMore);
    decoder.push(" ");
    EXPECT_EQ(decoder.next().status, KeyDecoder::Status::NeedMore);
    const Decoded decoded = decodeAll(decoder, "Dz");
    EXPECT_EQ(decoded.keys, (std::vector<Key>{sp(S::Other), ch('z')}));
}

TEST(KeyDecoderMalformed, AForcedBrokenCharacterDoesNotHideTheNextSequence) {
    // A UTF-8 lead byte forced on its own: the 0x9B after it begins a key.
    KeyDecoder decoder(kXterm, true);
    decoder.push("\xe2");
    EXPECT_EQ(decoder.next().status, KeyDecoder::Status::NeedMore);
    // Only the status is checked, since the point is that the byte leaves the decoder as some key.
    // If it were still remembered as an open character, the following 0x9B would count as its
    // second byte and the 1, space and D would appear as text.
    EXPECT_EQ(decoder.nextForced().status, KeyDecoder::Status::Key);
    const Decoded decoded = decodeAll(decoder,
                                      "\x9b"
                                      "1 D");
    EXPECT_EQ(decoded.keys, std::vector<Key>{sp(S::Other)});
}

// Esc alone is both a key and the start of most sequences, so next() may not decide. The order of
// the checks shows that next() keeps the byte, that nextForced() hands it over as 27, and that
// nothing remains afterwards.
TEST(KeyDecoderEscape, ALoneEscWaitsAndIsEscOnlyWhenForced) {
    for (const char* term : {kXterm, kLinux}) {
        KeyDecoder decoder(term, true);
        decoder.push("\x1b");
        EXPECT_EQ(decoder.next().status, KeyDecoder::Status::NeedMore) << term;
        EXPECT_TRUE(decoder.holdsBytes()) << term;
        const KeyDecoder::Result forced = decoder.nextForced();
        ASSERT_EQ(forced.status, KeyDecoder::Status::Key) << term;
        EXPECT_EQ(forced.key, ch(27)) << term;
        EXPECT_EQ(decoder.next().status, KeyDecoder::Status::Empty) << term;
    }
}

// The pair could be Alt with Esc or the start of an Alt-prefixed sequence; once forced it must
// give a single 27, not two.
TEST(KeyDecoderEscape, TwoEscsAreOneEscKey) {
    KeyDecoder decoder(kXterm, true);
    const Decoded decoded = decodeAll(decoder, "\x1b\x1b");
    EXPECT_EQ(decoded.keys, std::vector<Key>{ch(27)});
}

// Each call to next() on an incomplete sequence must leave its bytes in place. After three reads
// they form ESC [ 1 ; 5 D, which next() returns as Ctrl-Left without nextForced() being called.
TEST(KeyDecoderEscape, ASequenceSplitAcrossReadsNeedsNoForce) {
    KeyDecoder decoder(kXterm, true);
    decoder.push("\x1b[");
    EXPECT_EQ(decoder.next().status, KeyDecoder::Status::NeedMore);
    decoder.push("1;5");
    EXPECT_EQ(decoder.next().status, KeyDecoder::Status::NeedMore);
    decoder.push("D");
    const KeyDecoder::Result result = decoder.next();
    ASSERT_EQ(result.status, KeyDecoder::Status::Key);
    EXPECT_EQ(result.key, sp(S::CtrlLeft));
}

TEST(KeyDecoderEscape, AUtf8CharacterSplitAcrossReads) {
    KeyDecoder decoder(kXterm, true);
    decoder.push("\xc2");
    // Asks only that no key comes out yet; a key here would mean that half a character was taken
    // for a whole one. The two bytes together are U+00B2, code 253.
    EXPECT_NE(decoder.next().status, KeyDecoder::Status::Key);
    decoder.push("\xb2");
    const KeyDecoder::Result result = decoder.next();
    ASSERT_EQ(result.status, KeyDecoder::Status::Key);
    EXPECT_EQ(result.key, ch(253));
}

// A wait of zero would leave a sequence split across reads no time to complete, and its Esc would
// be taken as a key. A long one would delay every press of Esc itself, so one second is the most
// allowed.
TEST(KeyDecoderEscape, TheWaitIsShortButNotNothing) {
    KeyDecoder decoder(kXterm, true);
    EXPECT_GT(decoder.escapeWaitMs(), 0);
    EXPECT_LE(decoder.escapeWaitMs(), 1000);
}

TEST(KeyDecoderBuffer, ClearDropsKeysAndAHeldPrefix) {
    for (const bool utf8 : {true, false}) {
        KeyDecoder decoder(kXterm, utf8);
        // Two characters, a whole sequence and an open Esc, none of them taken out before the
        // clear, so both finished keys and a prefix are pending.
        decoder.push("ab\x1b[A\x1b");
        decoder.clear();
        EXPECT_FALSE(decoder.holdsBytes());
        EXPECT_EQ(decoder.next().status, KeyDecoder::Status::Empty);
        const Decoded after = decodeAll(decoder, "c");
        // Had the Esc survived the clear, it would join with this character and give Alt-C instead
        // of 'c'.
        EXPECT_EQ(after.keys, std::vector<Key>{ch('c')});
    }
}

TEST(KeyDecoderBuffer, FillingTheRoomLosesNoByte) {
    // High bytes take more of the decoder's buffer in the byte mode; room()
    // says how many fit, and every one of them comes out again.
    for (const bool utf8 : {true, false}) {
        KeyDecoder decoder(kXterm, utf8);
        const std::size_t room = decoder.room();
        // Keeps the test from passing on a trivially small buffer. It stops the test at once, as
        // the steps below would prove little then.
        ASSERT_GT(room, 16U);
        // The byte differs by mode so that each byte is one key: 0xE9 is a character in byte mode,
        // but in UTF-8 mode it only begins a longer one, and the run would not give one key per
        // byte.
        const std::string bytes(room, utf8 ? 'x' : '\xe9');
        const Decoded decoded = decodeAll(decoder, bytes);
        EXPECT_EQ(decoded.keys, std::vector<Key>(room, ch(utf8 ? 'x' : 0xe9)));
        // The room must return to its starting value once all keys are out; otherwise a long
        // session would slowly run out of space.
        EXPECT_EQ(decoder.room(), room);
    }
}

TEST(KeyDecoderTerminal, NoTerminalTypeStillDecodesTheCommonSequences) {
    // The cast gives the list one element type; a bare nullptr beside string literals has a type
    // of its own, and the loop would not compile.
    for (const char* term : {static_cast<const char*>(nullptr), "", "no-such-terminal"}) {
        KeyDecoder decoder(term, true);
        // Covers each family of input once: a letter sequence, the ESC O form, a number with a
        // tilde, a modifier and the Backspace byte. All five must work without a description of
        // the terminal to go by.
        const Decoded decoded = decodeAll(decoder, "\x1b[A\x1bOH\x1b[3~\x1b[1;5D\x7f");
        EXPECT_EQ(decoded.keys,
                  (std::vector<Key>{sp(S::Up), sp(S::Home), sp(S::Delete), sp(S::CtrlLeft), ch(8)}))
            << (term ? term : "null");
    }
}

}  // namespace
}  // namespace kelvane
