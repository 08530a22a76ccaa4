/*
 * Sorts a key into an editing action and, for a character, the byte to enter. classifyKey splits
 * by kind: characters go through the control code table, special keys through a switch, so
 * different keys can end in one action, as Ctrl-B and Ctrl-Left both give WordLeft. endsInsertMode
 * then works on that action rather than on the key. No state is kept between calls.
 */
#include "devices/key_classes.h"

#include <array>

namespace kelvane {

namespace {

using enum KeyAction;

// Has to be tested before the general rule for 32 to 255, which would let it through as a
// character.
constexpr std::uint8_t kDiscardedCode = 253;

/// The meaning of the control codes 0 to 31, as typed with Ctrl or read from a
/// redirected input.
constexpr std::array<KeyAction, 32> kControlCodes = {
    Character,           // 0: a redirected byte 0, taken as character 254
    Character,           // 1 Ctrl-A
    WordLeft,            // 2 Ctrl-B
    Break,               // 3 Ctrl-C
    Character,           // 4 Ctrl-D
    DeleteToEnd,         // 5 Ctrl-E
    WordRight,           // 6 Ctrl-F
    Refused,             // 7 Ctrl-G
    DeleteBefore,        // 8 Backspace, Ctrl-H
    Tab,                 // 9 Tab, Ctrl-I
    NoOperation,         // 10 Ctrl-J, Ctrl-Enter
    MoveHome,            // 11 Ctrl-K
    Refused,             // 12 Ctrl-L
    EndEntry,            // 13 Enter, Ctrl-M
    MoveEnd,             // 14 Ctrl-N
    Character,           // 15 Ctrl-O
    Character,           // 16 Ctrl-P
    Character,           // 17 Ctrl-Q
    ToggleInsert,        // 18 Ctrl-R
    Character,           // 19 Ctrl-S
    ToggleFunctionKeys,  // 20 Ctrl-T
    EraseEntry,          // 21 Ctrl-U
    Character,           // 22 Ctrl-V
    Character,           // 23 Ctrl-W
    Character,           // 24 Ctrl-X
    Character,           // 25 Ctrl-Y
    Character,           // 26 Ctrl-Z
    EraseEntry,          // 27 Esc
    MoveRight,           // 28 Ctrl-Backslash
    MoveLeft,            // 29 Ctrl-]
    Refused,             // 30 Ctrl-^
    Refused,             // 31 Ctrl-_
};

// Code 0 is replaced before the table is consulted, so the table's first entry is not used. Only
// Character carries a code: 1 gives Character with 1, while 13 gives EndEntry with 0.
KeyMeaning classifyCharacter(std::uint8_t code) {
    if (code == 0) return {Character, kNulReplacement};
    if (code == kDiscardedCode) return {Ignored, 0};
    if (code < kControlCodes.size()) {
        const KeyAction action = kControlCodes[code];
        // The typed zero keeps the result an 8-bit value; a plain 0 would make it an int, which
        // braces refuse to narrow.
        return {action, action == Character ? code : std::uint8_t{0}};
    }
    return {Character, code};  // 32 to 255, 127 included
}

// There is no default case, so a compiler that warns about unhandled enumerators points here when
// SpecialKey grows.
KeyAction classifySpecial(SpecialKey key) {
    switch (key) {
        case SpecialKey::Left:
            return MoveLeft;
        case SpecialKey::Right:
            return MoveRight;
        case SpecialKey::Home:
            return MoveHome;
        case SpecialKey::End:
            return MoveEnd;
        case SpecialKey::Insert:
            return ToggleInsert;
        case SpecialKey::Delete:
            return DeleteAt;
        case SpecialKey::CtrlLeft:
            return WordLeft;
        case SpecialKey::CtrlRight:
            return WordRight;
        case SpecialKey::CtrlEnd:
            return DeleteToEnd;
        case SpecialKey::CtrlBreak:
            return Break;
        case SpecialKey::Function:
            // The action does not say which function key it was; a caller that needs to know must
            // still look at the key.
            return FunctionKey;
        case SpecialKey::Up:
        case SpecialKey::Down:
        case SpecialKey::PageUp:
        case SpecialKey::PageDown:
        case SpecialKey::CtrlHome:
        case SpecialKey::CtrlPageUp:
        case SpecialKey::CtrlPageDown:
        case SpecialKey::ShiftTab:
        case SpecialKey::Ctrl2:
        case SpecialKey::CtrlPrintScreen:
        case SpecialKey::AltDigit:
        case SpecialKey::AltMinus:
        case SpecialKey::AltEquals:
        case SpecialKey::AltLetter:
        case SpecialKey::ShiftFunction:
        case SpecialKey::CtrlFunction:
        case SpecialKey::AltFunction:
            return Refused;
        // These give Ignored, not Refused, so the caller can treat the two groups differently.
        case SpecialKey::CtrlUp:
        case SpecialKey::CtrlDown:
        case SpecialKey::CtrlInsert:
        case SpecialKey::CtrlDelete:
        case SpecialKey::AltCursor:
        case SpecialKey::Other:
            break;
    }
    return Ignored;
}

}  // namespace

KeyMeaning classifyKey(const Key& key) {
    switch (key.kind) {
        case Key::Kind::Character:
            return classifyCharacter(key.code);
        case Key::Kind::Special:
            return {classifySpecial(key.special), 0};
        case Key::Kind::Unmappable:
            break;
    }
    // A typed character the PC character set cannot hold.
    return {Refused, 0};
}

// Typing, Tab and both single-character deletions leave insert mode on. ToggleInsert gives false
// as well, so switching the mode for it is left to the caller.
bool endsInsertMode(KeyAction action) {
    switch (action) {
        case EndEntry:
        case MoveLeft:
        case MoveRight:
        case MoveHome:
        case MoveEnd:
        case WordLeft:
        case WordRight:
        case DeleteToEnd:
        case EraseEntry:
        case NoOperation:
        case Break:
            return true;
        // A new KeyAction keeps insert mode on unless it is added to the list above.
        default:
            return false;
    }
}

}  // namespace kelvane
