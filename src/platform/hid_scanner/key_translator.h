#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/hid_scanner/keyboard_layout.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace kelvane {

/// A keyboard's key events made the bytes a scanner's line carries, with an
/// XKB keymap from xkb-data: the layout's characters with Shift, AltGr and
/// Caps Lock as it says, Enter and keypad Enter as CR, Ctrl with a character
/// as its control byte (Ctrl+M CR, Ctrl+J LF). Characters beyond ASCII are
/// their PC character set byte, or nothing where the set has none; keys
/// without a character (F-keys, arrows, modifiers) and dead keys give
/// nothing. Starts with Caps Lock off and Num Lock on, so that a scanner's
/// keypad digits are digits.
class KeyTranslator {
  public:
    /// The lock keys' lights as the keymap's state has them.
    struct Locks {
        bool capsLock = false;
        bool numLock = false;
        bool scrollLock = false;
        bool operator==(const Locks&) const = default;
    };

    /// The keymap for `layout`; nullptr, with the words in `failure`, when
    /// xkb-data has no such layout or variant.
    static std::unique_ptr<KeyTranslator> make(const KeyboardLayout& layout, std::string& failure);
    ~KeyTranslator();
    KeyTranslator(const KeyTranslator&) = delete;
    KeyTranslator& operator=(const KeyTranslator&) = delete;

    /// One key event: `code` an evdev key code (KEY_A), `value` 1 pressed, 0
    /// released, 2 repeated. A press gives its byte, if any; a repeat gives
    /// nothing (a scanner's key held down is no second character).
    std::optional<std::uint8_t> keyEvent(unsigned code, int value);
    /// A key's state as the device reports it after lost events: the
    /// modifiers follow, and no character is made.
    void keyState(unsigned code, bool down);
    Locks locks() const;

  private:
    KeyTranslator(xkb_context* context, xkb_keymap* keymap, xkb_state* state);

    xkb_context* context_;
    xkb_keymap* keymap_;
    xkb_state* state_;
};

}  // namespace kelvane
