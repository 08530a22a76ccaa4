#pragma once

#include <cstdint>

#include "interfaces/key.h"

namespace kelvane {

/// What a key does at an entry.
enum class KeyAction : std::uint8_t {
    Character,     ///< goes into the pending group
    EndEntry,      ///< Enter
    DeleteBefore,  ///< Backspace
    DeleteAt,      ///< Del
    MoveLeft,
    MoveRight,  ///< at the end of the entry a blank is typed
    MoveHome,
    MoveEnd,
    WordLeft,
    WordRight,
    DeleteToEnd,   ///< Ctrl-End
    EraseEntry,    ///< Esc
    ToggleInsert,  ///< Ins
    Tab,
    NoOperation,         ///< Ctrl-Enter: nothing, but insert mode ends
    ToggleFunctionKeys,  ///< Ctrl-T
    Break,               ///< Ctrl-C, Ctrl-Break
    Refused,             ///< one beep
    FunctionKey,         ///< F1 to F12: the pending group goes in, nothing else
    Ignored,             ///< no effect at all
};

struct KeyMeaning {
    KeyAction action = KeyAction::Ignored;
    std::uint8_t character = 0;  ///< for KeyAction::Character
};

/// The character a redirected byte 0 gives.
inline constexpr std::uint8_t kNulReplacement = 254;

/// Sorts a key into the character, editing, refused and ignored keys.
KeyMeaning classifyKey(const Key& key);

/// Whether the editing function leaves insert mode before it runs.
bool endsInsertMode(KeyAction action);

}  // namespace kelvane
