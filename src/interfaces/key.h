#pragma once

#include <cstdint>

namespace kelvane {

/// Keys that give no character code, in the names of the PC keyboard.
enum class SpecialKey : std::uint8_t {
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    CtrlLeft,
    CtrlRight,
    CtrlUp,
    CtrlDown,
    CtrlHome,
    CtrlEnd,
    CtrlPageUp,
    CtrlPageDown,
    CtrlInsert,
    CtrlDelete,
    ShiftTab,
    Ctrl2,  ///< Ctrl-2 / Ctrl-@ / Ctrl-Space: the NUL key
    CtrlPrintScreen,
    CtrlBreak,
    AltDigit,  ///< Alt-1 .. Alt-0; number holds the digit
    AltMinus,
    AltEquals,
    AltLetter,  ///< Alt-A .. Alt-Z; number holds the letter 'A'..'Z'
    AltCursor,  ///< Alt with a cursor or editing key
    Function,   ///< F1 .. F12; number holds 1..12
    ShiftFunction,
    CtrlFunction,
    AltFunction,
    Other,  ///< anything else the terminal sent: no PC meaning
};

/// One key as the line input sees it: a character code of the PC character set
/// (0 to 255, control codes included), a special key, or a typed character that
/// the PC character set cannot hold.
struct Key {
    enum class Kind : std::uint8_t { Character, Special, Unmappable };

    Kind kind = Kind::Character;
    std::uint8_t code = 0;                   ///< Kind::Character
    SpecialKey special = SpecialKey::Other;  ///< Kind::Special
    std::uint8_t number = 0;                 ///< function key number, digit or letter

    static constexpr Key character(std::uint8_t c) {
        return Key{Kind::Character, c, SpecialKey::Other, 0};
    }
    static constexpr Key named(SpecialKey s, std::uint8_t n = 0) {
        return Key{Kind::Special, 0, s, n};
    }
    static constexpr Key unmappable() { return Key{Kind::Unmappable, 0, SpecialKey::Other, 0}; }

    bool operator==(const Key&) const = default;
};

}  // namespace kelvane
