/*
 * Checks which bytes a KeyTranslator makes of key events under several XKB layouts. Small builders
 * put together lists of presses and releases, translatorFor() makes a translator for a layout and
 * variant, and typed() runs the list through it and collects the bytes. Most cases are rows of one
 * table, each with a new translator, so that lock keys and held modifiers do not leak from row to
 * row. Two separate tests cover a layout that cannot be loaded and modifier state that is set
 * without a key event.
 */
#include "platform/hid_scanner/key_translator.h"

#include <gtest/gtest.h>
#include <linux/input.h>

#include <memory>
#include <string>
#include <vector>

namespace kelvane {
namespace {

using namespace std::string_literals;

/// One key event as the device sends it: a code and 1 (press), 0 (release)
/// or 2 (repeat).
struct KeyEvent {
    unsigned code;
    int value;
};
using Events = std::vector<KeyEvent>;

/// A key pressed and released.
Events tap(unsigned code) { return {{code, 1}, {code, 0}}; }

/// A key pressed and released while `modifier` is held.
Events with(unsigned modifier, unsigned code) {
    // The modifier has to go down before the key and come up after it, as the key is translated
    // with the modifiers held at that moment. For Shift and A the list is 42 down, 30 down, 30 up,
    // 42 up.
    return {{modifier, 1}, {code, 1}, {code, 0}, {modifier, 0}};
}

Events joined(std::initializer_list<Events> parts) {
    Events all;
    for (const Events& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::unique_ptr<KeyTranslator> translatorFor(const std::string& layout,
                                             const std::string& variant = "") {
    KeyboardLayout names;
    names.layout = layout;
    names.variant = variant;
    std::string failure;
    auto translator = KeyTranslator::make(names, failure);
    // An ASSERT needs a function that returns void, so this only records the failure and the null
    // pointer is still returned. Callers therefore check the pointer again before they use it.
    EXPECT_NE(translator, nullptr) << failure;
    return translator;
}

std::string typed(KeyTranslator& translator, const Events& events) {
    std::string bytes;
    for (const KeyEvent& event : events) {
        // Many events have no byte: releases, repeats, modifiers, function keys, dead keys. They
        // add nothing to the string, so a case shows a dropped key by its absence from the
        // expected bytes.
        if (const auto byte = translator.keyEvent(event.code, event.value)) {
            bytes.push_back(static_cast<char>(*byte));
        }
    }
    return bytes;
}

struct TypingCase {
    std::string name;
    std::string layout;
    std::string variant;
    Events events;
    std::string bytes;
};

class Typing : public ::testing::TestWithParam<TypingCase> {};

TEST_P(Typing, GivesTheLayoutsBytes) {
    const TypingCase& c = GetParam();
    const auto translator = translatorFor(c.layout, c.variant);
    ASSERT_NE(translator, nullptr);
    EXPECT_EQ(typed(*translator, c.events), c.bytes);
}

// One tap switches Caps Lock on and it stays on until the next tap. In the row that uses it twice,
// A gives "A", 1 stays "1", Shift with B gives "b" because Shift undoes the lock, and after the
// second tap C gives "c".
const Events kCapsLock = tap(KEY_CAPSLOCK);

// Key codes name positions on a US keyboard, not characters, so KEY_Y under "de" gives z and KEY_Q
// under "fr" gives a. Bytes above 0x7F are those of code page 437: 0x94 is o umlaut, 0x84 a
// umlaut, 0x81 u umlaut, 0xE1 sharp s. The euro sign of AltGr and E is not in that set, so only
// the "a" after it remains. Num Lock counts as on from the start: KEY_KP7 gives 7 at once, and a
// tap on KEY_NUMLOCK takes the digits away but leaves the keypad's minus.
INSTANTIATE_TEST_SUITE_P(
    Layouts, Typing,
    ::testing::Values(
        TypingCase{"UsLettersAndDigits", "us", "",
                   joined({tap(KEY_A), tap(KEY_B), tap(KEY_1), tap(KEY_0), tap(KEY_SPACE)}),
                   "ab10 "},
        TypingCase{"UsShift", "us", "",
                   joined({with(KEY_LEFTSHIFT, KEY_A), with(KEY_RIGHTSHIFT, KEY_1),
                           with(KEY_LEFTSHIFT, KEY_APOSTROPHE), tap(KEY_A)}),
                   "A!\"a"},
        TypingCase{"UsCapsLockShiftsLettersOnly", "us", "",
                   joined({kCapsLock, tap(KEY_A), tap(KEY_1), with(KEY_LEFTSHIFT, KEY_B), kCapsLock,
                           tap(KEY_C)}),
                   "A1bc"},
        TypingCase{"EnterAndKeypadEnterAreCarriageReturns", "us", "",
                   joined({tap(KEY_A), tap(KEY_ENTER), tap(KEY_B), tap(KEY_KPENTER)}), "a\rb\r"},
        TypingCase{"KeysWithoutACharacterGiveNothing", "us", "",
                   joined({tap(KEY_F1), tap(KEY_UP), tap(KEY_LEFTSHIFT), tap(KEY_A), tap(KEY_F12),
                           tap(KEY_HOME), tap(KEY_LEFTMETA)}),
                   "a"},
        TypingCase{"ControlSequencesGiveControlBytes", "us", "",
                   joined({with(KEY_LEFTCTRL, KEY_M), with(KEY_LEFTCTRL, KEY_J),
                           with(KEY_RIGHTCTRL, KEY_D), with(KEY_LEFTCTRL, KEY_LEFTBRACE)}),
                   "\r\n\x04\x1b"},
        TypingCase{"ControlWithTab", "us", "", joined({tap(KEY_TAB), with(KEY_LEFTCTRL, KEY_I)}),
                   "\t\t"},
        TypingCase{"RepeatsAreNoNewCharacters", "us", "",
                   Events{{KEY_A, 1}, {KEY_A, 2}, {KEY_A, 2}, {KEY_A, 0}, {KEY_B, 1}, {KEY_B, 0}},
                   "ab"},
        TypingCase{"KeypadDigitsWithNumLockOn", "us", "",
                   joined({tap(KEY_KP7), tap(KEY_KP0), tap(KEY_KPDOT), tap(KEY_KPMINUS)}), "70.-"},
        TypingCase{"KeypadAfterNumLockIsPressedHasNoDigits", "us", "",
                   joined({tap(KEY_NUMLOCK), tap(KEY_KP7), tap(KEY_KPMINUS)}), "-"},
        TypingCase{"DeLettersDigitsAndShift", "de", "",
                   joined({tap(KEY_Y), tap(KEY_Z), with(KEY_LEFTSHIFT, KEY_7),
                           with(KEY_LEFTSHIFT, KEY_0), tap(KEY_SLASH)}),
                   "zy/=-"},
        TypingCase{"DeAltGr", "de", "",
                   joined({with(KEY_RIGHTALT, KEY_Q), with(KEY_RIGHTALT, KEY_8),
                           with(KEY_RIGHTALT, KEY_MINUS)}),
                   "@[\\"},
        TypingCase{"DeUmlautsAsThePcCharacterSet", "de", "",
                   joined({tap(KEY_SEMICOLON), tap(KEY_APOSTROPHE), tap(KEY_LEFTBRACE),
                           tap(KEY_MINUS), with(KEY_LEFTSHIFT, KEY_SEMICOLON)}),
                   "\x94\x84\x81\xe1\x99"},
        TypingCase{"DeCapsLockShiftsUmlauts", "de", "",
                   joined({kCapsLock, tap(KEY_SEMICOLON), tap(KEY_Y)}), "\x99Z"},
        TypingCase{"DeDeadKeysAreDropped", "de", "",
                   joined({tap(KEY_GRAVE), tap(KEY_A), tap(KEY_EQUAL), tap(KEY_E),
                           with(KEY_LEFTSHIFT, KEY_EQUAL), tap(KEY_1)}),
                   "ae1"},
        TypingCase{"DeWithoutDeadKeys", "de", "nodeadkeys",
                   joined({tap(KEY_GRAVE), tap(KEY_A), with(KEY_LEFTSHIFT, KEY_EQUAL)}), "^a`"},
        TypingCase{"OutsideThePcCharacterSetIsDropped", "de", "",
                   joined({with(KEY_RIGHTALT, KEY_E), tap(KEY_A)}), "a"},
        TypingCase{"FrenchAzerty", "fr", "",
                   joined({tap(KEY_Q), tap(KEY_A), with(KEY_LEFTSHIFT, KEY_1), tap(KEY_1)}),
                   "aq1&"}),
    [](const ::testing::TestParamInfo<TypingCase>& row) { return row.param.name; });

TEST(KeyTranslator, ALayoutThatXkbDataLacksIsRefusedWithItsName) {
    KeyboardLayout names;
    names.layout = "no-such-layout";
    // The source says where the name came from. The message has to carry it beside the quoted
    // layout name, so that the user knows which setting to correct.
    names.source = "KELVANE_SCANNER_LAYOUT";
    std::string failure;
    EXPECT_EQ(KeyTranslator::make(names, failure), nullptr);
    EXPECT_NE(failure.find("'no-such-layout'"), std::string::npos) << failure;
    EXPECT_NE(failure.find("KELVANE_SCANNER_LAYOUT"), std::string::npos) << failure;
}

TEST(KeyTranslator, AModifierSeenDownAfterLostEventsCountsAndMakesNoCharacter) {
    const auto translator = translatorFor("us");
    ASSERT_NE(translator, nullptr);
    // keyState() sets Shift without a key event and it holds across the whole tap, hence "A". Once
    // it is set to up, the same tap gives "a" again.
    translator->keyState(KEY_LEFTSHIFT, true);
    EXPECT_EQ(typed(*translator, tap(KEY_A)), "A");
    translator->keyState(KEY_LEFTSHIFT, false);
    EXPECT_EQ(typed(*translator, tap(KEY_A)), "a");
}

}  // namespace
}  // namespace kelvane
