/*
 * Turns evdev key events into bytes by running them through an xkbcommon state. make() builds
 * context, keymap and state in that order and hands them to the translator, whose destructor
 * releases them. Presses and releases pass through keyState(), which keeps the modifiers and locks
 * current for later presses and for locks().
 */
#include "platform/hid_scanner/key_translator.h"

#include <xkbcommon/xkbcommon.h>

#include "platform/terminal/cp437.h"

namespace kelvane {

namespace {

// XKB's key codes are the kernel's plus 8, a heritage of X11.
constexpr xkb_keycode_t kEvdevOffset = 8;
constexpr char32_t kCarriageReturn = 0x0D;

// KEY_A is 30 to the kernel and 38 to XKB.
xkb_keycode_t xkbCode(unsigned code) { return static_cast<xkb_keycode_t>(code) + kEvdevOffset; }

const char* nameOrNull(const std::string& name) { return name.empty() ? nullptr : name.c_str(); }

std::string described(const KeyboardLayout& layout) {
    std::string words = "layout '" + layout.layout + "'";
    if (!layout.variant.empty()) words += " variant '" + layout.variant + "'";
    if (!layout.model.empty()) words += " model '" + layout.model + "'";
    if (!layout.options.empty()) words += " options '" + layout.options + "'";
    return words;
}

}  // namespace

// Each failure path releases what was made before it; on success the new translator takes over all
// three references.
std::unique_ptr<KeyTranslator> KeyTranslator::make(const KeyboardLayout& layout,
                                                   std::string& failure) {
    // The names are the station's, never the process environment's defaults.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (context == nullptr) {
        failure = "cannot start the keyboard layouts' library (libxkbcommon)";
        return nullptr;
    }
    // Keeps the library's lesser messages out of the program's output; a keymap that cannot be
    // made is told through `failure`.
    xkb_context_set_log_level(context, XKB_LOG_LEVEL_CRITICAL);
    const xkb_rule_names names{"evdev", nameOrNull(layout.model), layout.layout.c_str(),
                               nameOrNull(layout.variant), nameOrNull(layout.options)};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr) {
        failure = "no keyboard " + described(layout) + " (from " + layout.source +
                  ") in the system's XKB data (xkb-data)";
        xkb_context_unref(context);
        return nullptr;
    }
    xkb_state* state = xkb_state_new(keymap);
    if (state == nullptr) {
        failure = "cannot make the keyboard's state (libxkbcommon)";
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
        return nullptr;
    }
    // Num Lock goes in as a locked modifier, with none held or latched, so it stays on with no key
    // down. A keymap without that modifier is left as it is.
    const xkb_mod_index_t numLock = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_NUM);
    if (numLock != XKB_MOD_INVALID) {
        xkb_state_update_mask(state, 0, 0, xkb_mod_mask_t{1} << numLock, 0, 0, 0);
    }
    return std::unique_ptr<KeyTranslator>(new KeyTranslator(context, keymap, state));
}

KeyTranslator::KeyTranslator(xkb_context* context, xkb_keymap* keymap, xkb_state* state)
    : context_(context), keymap_(keymap), state_(state) {}

KeyTranslator::~KeyTranslator() {
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

std::optional<std::uint8_t> KeyTranslator::keyEvent(unsigned code, int value) {
    // A repeat has no release of its own; passed on as another press, it would leave the state's
    // presses and releases unpaired.
    if (value == 2) return std::nullopt;
    if (value == 0) {
        keyState(code, false);
        return std::nullopt;
    }
    const xkb_keycode_t key = xkbCode(code);
    // The character is that of the state before the press changes it; the
    // library applies Ctrl to it as XKB's control transformation says.
    const xkb_keysym_t symbol = xkb_state_key_get_one_sym(state_, key);
    const char32_t character = xkb_state_key_get_utf32(state_, key);
    keyState(code, true);
    // Enter is told by its symbol, not its key code, so whichever key the layout puts it on gives
    // CR.
    if (symbol == XKB_KEY_Return || symbol == XKB_KEY_KP_Enter) {
        return static_cast<std::uint8_t>(kCarriageReturn);
    }
    // Ctrl+Space and Ctrl+@ make NUL, which the library reports as no
    // character at all; a field drops NUL anyway.
    if (character == 0) return std::nullopt;
    return cp437FromUnicode(character);
}

KeyTranslator::Locks KeyTranslator::locks() const {
    // The library answers 1 for lit, 0 for dark and -1 for a light the keymap lacks. Comparing
    // with 1 makes -1 dark, where a plain conversion to bool would make it lit.
    const auto lit = [this](const char* name) {
        return xkb_state_led_name_is_active(state_, name) == 1;
    };
    return Locks{lit(XKB_LED_NAME_CAPS), lit(XKB_LED_NAME_NUM), lit(XKB_LED_NAME_SCROLL)};
}

void KeyTranslator::keyState(unsigned code, bool down) {
    xkb_state_update_key(state_, xkbCode(code), down ? XKB_KEY_DOWN : XKB_KEY_UP);
}

}  // namespace kelvane
