#include "platform/terminal/key_decoder.h"

#include <termkey.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "interfaces/ascii.h"
#include "platform/terminal/cp437.h"

namespace kelvane {
namespace {

// Without a UTF-8 locale every byte from 128 up is a character code of its own.
// Such bytes go into the decoder as code points of a private-use block, so that
// none of them is read as a C1 control (0x9B would begin a sequence) and each
// comes back out as exactly the byte it was.
constexpr char32_t kByteBlock = 0xF700;

constexpr int kShift = TERMKEY_KEYMOD_SHIFT;
constexpr int kAlt = TERMKEY_KEYMOD_ALT;
constexpr int kCtrl = TERMKEY_KEYMOD_CTRL;

constexpr Key other() { return Key::named(SpecialKey::Other); }

/// The control codes that a typed glyph may stand for: those that only put a
/// character into the entry. A glyph of the PC set whose code has an editing
/// function (the section sign is code 21, which erases the entry) is typed text
/// and must not act as a command.
bool glyphMayHaveCode(std::uint8_t code) {
    switch (code) {
        case 1:
        case 4:
        case 15:
        case 16:
        case 17:
        case 19:
        case 22:
        case 23:
        case 24:
        case 25:
        case 26:
        case ascii::kDelete:
            return true;
        default:
            return code >= 32;
    }
}

Key typedCharacter(long codepoint, bool utf8) {
    if (codepoint < 0x80) return Key::character(static_cast<std::uint8_t>(codepoint));
    if (!utf8) {
        if (codepoint >= static_cast<long>(kByteBlock + 0x80) &&
            codepoint <= static_cast<long>(kByteBlock + 0xFF)) {
            return Key::character(static_cast<std::uint8_t>(codepoint - kByteBlock));
        }
        return other();
    }
    const std::optional<std::uint8_t> code = cp437FromUnicode(static_cast<char32_t>(codepoint));
    if (!code || !glyphMayHaveCode(*code)) return Key::unmappable();
    return Key::character(*code);
}

/// A character with Ctrl: the C0 bytes (libtermkey reports Ctrl-A as Ctrl with
/// 'a') and the same keys in the terminal's modified-key forms.
Key ctrlCharacter(long codepoint) {
    if (codepoint >= 'a' && codepoint <= 'z') {
        return Key::character(static_cast<std::uint8_t>(codepoint - 'a' + 1));
    }
    if (codepoint >= 'A' && codepoint <= 'Z') {
        return Key::character(static_cast<std::uint8_t>(codepoint - 'A' + 1));
    }
    switch (codepoint) {
        case '\\':
            return Key::character(28);
        case ']':
            return Key::character(29);
        case '^':
        case '6':
            return Key::character(30);
        case '_':
        case '-':
            return Key::character(31);
        case '@':
        case '2':
        case ' ':
            return Key::named(SpecialKey::Ctrl2);
        default:
            return other();
    }
}

Key altCharacter(long codepoint) {
    if (codepoint >= 'a' && codepoint <= 'z') {
        return Key::named(SpecialKey::AltLetter, static_cast<std::uint8_t>(codepoint - 'a' + 'A'));
    }
    if (codepoint >= 'A' && codepoint <= 'Z') {
        return Key::named(SpecialKey::AltLetter, static_cast<std::uint8_t>(codepoint));
    }
    if (codepoint >= '0' && codepoint <= '9') {
        return Key::named(SpecialKey::AltDigit, static_cast<std::uint8_t>(codepoint - '0'));
    }
    if (codepoint == '-') return Key::named(SpecialKey::AltMinus);
    if (codepoint == '=') return Key::named(SpecialKey::AltEquals);
    return other();
}

Key unicodeKey(const TermKeyKey& key, bool utf8) {
    const long codepoint = key.code.codepoint;
    // Shift is part of the character already (libtermkey reports it only in
    // the modified-key forms).
    const int mods = key.modifiers & ~kShift;
    if (mods == 0) return typedCharacter(codepoint, utf8);
    if (mods == kCtrl) return ctrlCharacter(codepoint);
    if (mods == kAlt) return altCharacter(codepoint);
    return other();
}

/// A cursor or editing key: plain, with Ctrl, or with Alt. Shift leaves these
/// keys as they are, as on the PC.
struct CursorKey {
    TermKeySym sym;
    SpecialKey plain;
    SpecialKey ctrl;
};

constexpr CursorKey kCursorKeys[] = {
    {TERMKEY_SYM_UP, SpecialKey::Up, SpecialKey::CtrlUp},
    {TERMKEY_SYM_DOWN, SpecialKey::Down, SpecialKey::CtrlDown},
    {TERMKEY_SYM_LEFT, SpecialKey::Left, SpecialKey::CtrlLeft},
    {TERMKEY_SYM_RIGHT, SpecialKey::Right, SpecialKey::CtrlRight},
    {TERMKEY_SYM_HOME, SpecialKey::Home, SpecialKey::CtrlHome},
    {TERMKEY_SYM_FIND, SpecialKey::Home, SpecialKey::CtrlHome},  // CSI 1~
    {TERMKEY_SYM_END, SpecialKey::End, SpecialKey::CtrlEnd},
    {TERMKEY_SYM_SELECT, SpecialKey::End, SpecialKey::CtrlEnd},  // CSI 4~
    {TERMKEY_SYM_PAGEUP, SpecialKey::PageUp, SpecialKey::CtrlPageUp},
    {TERMKEY_SYM_PAGEDOWN, SpecialKey::PageDown, SpecialKey::CtrlPageDown},
    {TERMKEY_SYM_INSERT, SpecialKey::Insert, SpecialKey::CtrlInsert},
    {TERMKEY_SYM_DELETE, SpecialKey::Delete, SpecialKey::CtrlDelete},
};

/// Keypad keys in application mode give what the same key gives with NumLock on.
std::optional<Key> keypadKey(TermKeySym sym) {
    if (sym >= TERMKEY_SYM_KP0 && sym <= TERMKEY_SYM_KP9) {
        return Key::character(static_cast<std::uint8_t>('0' + (sym - TERMKEY_SYM_KP0)));
    }
    switch (sym) {
        case TERMKEY_SYM_KPENTER:
            return Key::character(13);
        case TERMKEY_SYM_KPPLUS:
            return Key::character('+');
        case TERMKEY_SYM_KPMINUS:
            return Key::character('-');
        case TERMKEY_SYM_KPMULT:
            return Key::character('*');
        case TERMKEY_SYM_KPDIV:
            return Key::character('/');
        case TERMKEY_SYM_KPCOMMA:
            return Key::character(',');
        case TERMKEY_SYM_KPPERIOD:
            return Key::character('.');
        case TERMKEY_SYM_KPEQUALS:
            return Key::character('=');
        default:
            return std::nullopt;
    }
}

Key symbolKey(const TermKeyKey& key) {
    const TermKeySym sym = key.code.sym;
    const int mods = key.modifiers;
    for (const CursorKey& cursor : kCursorKeys) {
        if (cursor.sym != sym) continue;
        if (mods & kAlt) return Key::named(SpecialKey::AltCursor);
        return Key::named((mods & kCtrl) ? cursor.ctrl : cursor.plain);
    }
    switch (sym) {
        case TERMKEY_SYM_BACKSPACE:
        case TERMKEY_SYM_DEL:  // byte 127, the usual Backspace
            if (mods == 0) return Key::character(ascii::kBackspace);
            if (mods == kCtrl) return Key::character(ascii::kDelete);
            return other();
        case TERMKEY_SYM_TAB:
            if (mods == 0) return Key::character(ascii::kTab);
            if (mods == kShift) return Key::named(SpecialKey::ShiftTab);
            return other();
        case TERMKEY_SYM_ENTER:
            if (mods == 0) return Key::character(ascii::kCarriageReturn);
            if (mods == kCtrl) return Key::character(ascii::kLineFeed);
            return other();
        case TERMKEY_SYM_ESCAPE:
            // Esc pressed twice in quick succession arrives as Alt-Esc.
            if (mods == 0 || mods == kAlt) return Key::character(ascii::kEscape);
            return other();
        case TERMKEY_SYM_SPACE:  // the NUL byte
            if (mods == kCtrl) return Key::named(SpecialKey::Ctrl2);
            if (mods == 0) return Key::character(' ');
            return other();
        default:
            break;
    }
    if (mods == 0) {
        if (const std::optional<Key> keypad = keypadKey(sym)) return *keypad;
    }
    return other();
}

Key functionKey(int number, int mods) {
    if (number < 1 || number > 12) return other();
    const auto n = static_cast<std::uint8_t>(number);
    if (mods & kAlt) return Key::named(SpecialKey::AltFunction, n);
    if (mods & kCtrl) return Key::named(SpecialKey::CtrlFunction, n);
    if (mods & kShift) return Key::named(SpecialKey::ShiftFunction, n);
    return Key::named(SpecialKey::Function, n);
}

/// terminfo names the modified function keys F13 and up. The xterm family
/// counts twelve keys per modifier state (Shift, Ctrl, Ctrl-Shift, Alt,
/// Alt-Shift); the Linux console and rxvt, like the VT220, give F13 to F20
/// (CSI 25~ to CSI 34~) for Shift-F3 to Shift-F10.
Key numberedFunctionKey(const TermKeyKey& key, bool vt220Numbering) {
    const int number = key.code.number;
    if (number <= 12) return functionKey(number, key.modifiers);
    if (vt220Numbering) {
        return number <= 20 ? functionKey(number - 10, kShift) : other();
    }
    static constexpr int kGroupMods[] = {0, kShift, kCtrl, kCtrl | kShift, kAlt, kAlt | kShift};
    const int group = (number - 1) / 12;
    if (group >= static_cast<int>(std::size(kGroupMods))) return other();
    return functionKey((number - 1) % 12 + 1, kGroupMods[group] | key.modifiers);
}

bool numbersFunctionKeysAsVt220(const char* term) {
    if (term == nullptr) return false;
    for (const char* family : {"linux", "rxvt", "vt2", "vt3", "vt4", "vt5"}) {
        if (std::strncmp(term, family, std::strlen(family)) == 0) return true;
    }
    return false;
}

}  // namespace

KeyDecoder::KeyDecoder(const char* term, bool utf8)
    : termkey_(nullptr), utf8_(utf8), vt220FunctionKeys_(numbersFunctionKeysAsVt220(term)) {
    // The terminal session owns the termios settings; Ctrl-C is a key here.
    // Both kinds of input are UTF-8 to the decoder (see kByteBlock).
    const int flags = TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_CTRLC | TERMKEY_FLAG_UTF8;
    termkey_ = termkey_new_abstract(term != nullptr && term[0] != '\0' ? term : "vt100", flags);
    if (termkey_ == nullptr) throw std::runtime_error("cannot set up the key decoder");
}

KeyDecoder::~KeyDecoder() { termkey_destroy(termkey_); }

std::size_t KeyDecoder::room() const {
    const std::size_t free = termkey_get_buffer_remaining(termkey_);
    return utf8_ ? free : free / 3;
}

void KeyDecoder::push(std::string_view bytes) {
    if (bytes.size() > room()) throw std::length_error("key decoder input beyond its room");
    std::string input;
    if (utf8_) {
        input.assign(bytes);
    } else {
        input.reserve(bytes.size() * 3);
        for (const char byte : bytes) {
            const auto value = static_cast<unsigned char>(byte);
            if (value < 0x80) {
                input += byte;
            } else {
                appendUtf8(input, kByteBlock + char32_t{value});
            }
        }
    }
    feed(std::move(input));
}

void KeyDecoder::feed(std::string bytes) {
    guard_.filter(bytes);
    termkey_push_bytes(termkey_, bytes.data(), bytes.size());
    held_ += bytes;
}

void KeyDecoder::trimHeld() {
    const std::size_t held =
        termkey_get_buffer_size(termkey_) - termkey_get_buffer_remaining(termkey_);
    if (held < held_.size()) held_.erase(0, held_.size() - held);
}

void KeyDecoder::rereadHeld() {
    std::string rest = std::move(held_);
    clear();
    feed(std::move(rest));
}

KeyDecoder::Result KeyDecoder::next() { return take(false); }

KeyDecoder::Result KeyDecoder::nextForced() { return take(true); }

KeyDecoder::Result KeyDecoder::take(bool force) {
    TermKeyKey key{};
    const TermKeyResult result =
        force ? termkey_getkey_force(termkey_, &key) : termkey_getkey(termkey_, &key);
    trimHeld();
    // A forced key may end a sequence or a character early: what comes next
    // begins a key. (An unknown sequence keeps its bytes to skip them.)
    if (force && result == TERMKEY_RES_KEY && key.type != TERMKEY_TYPE_UNKNOWN_CSI) {
        rereadHeld();
    }
    switch (result) {
        case TERMKEY_RES_KEY:
            break;
        case TERMKEY_RES_AGAIN:
            return {Status::NeedMore, {}};
        default:
            return {Status::Empty, {}};
    }
    switch (key.type) {
        case TERMKEY_TYPE_UNICODE:
            return {Status::Key, unicodeKey(key, utf8_)};
        case TERMKEY_TYPE_KEYSYM:
            return {Status::Key, symbolKey(key)};
        case TERMKEY_TYPE_FUNCTION:
            return {Status::Key, numberedFunctionKey(key, vt220FunctionKeys_)};
        default:  // mouse, position and mode reports, strings, unknown sequences
            return {Status::Key, other()};
    }
}

bool KeyDecoder::holdsBytes() const {
    return termkey_get_buffer_remaining(termkey_) < termkey_get_buffer_size(termkey_);
}

void KeyDecoder::clear() {
    TermKeyKey key{};
    while (termkey_getkey_force(termkey_, &key) == TERMKEY_RES_KEY) {
    }
    guard_.reset();
    held_.clear();
}

int KeyDecoder::escapeWaitMs() const { return termkey_get_waittime(termkey_); }

}  // namespace kelvane
