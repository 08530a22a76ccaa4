/*
 * Plays keys from a queue of steps, each marked as typed ahead or arriving later. The mark on the
 * front step decides what keyWaiting() answers and helps decide where discardTypeAhead() stops,
 * while readKey() takes either kind.
 */
#include "fakes/scripted_keyboard.h"

#include <cstdint>
#include <stdexcept>

namespace kelvane {

ScriptedKeyboard& ScriptedKeyboard::type(Key key) {
    script_.push_back({key, false});
    return *this;
}

ScriptedKeyboard& ScriptedKeyboard::type(std::string_view text) {
    for (const char c : text) type(Key::character(static_cast<std::uint8_t>(c)));
    return *this;
}

ScriptedKeyboard& ScriptedKeyboard::typeLater(Key key) {
    script_.push_back({key, true});
    return *this;
}

ScriptedKeyboard& ScriptedKeyboard::typeLater(std::string_view text) {
    for (const char c : text) typeLater(Key::character(static_cast<std::uint8_t>(c)));
    return *this;
}

ScriptedKeyboard& ScriptedKeyboard::endInput() {
    script_.push_back({std::nullopt, false});
    return *this;
}

// The end of the input also counts as waiting, since its step is not marked later.
bool ScriptedKeyboard::keyWaiting() { return !script_.empty() && !script_.front().later; }

std::optional<Key> ScriptedKeyboard::readKey() {
    // Runs before the empty check, so the hook can still add the key about to be read.
    if (onRead) onRead();
    if (script_.empty())
        throw std::logic_error("ScriptedKeyboard: read past the end of the script");
    ++readCount_;
    const Step step = script_.front();
    // The end of the input stays: every later read sees it again.
    if (step.key) script_.pop_front();
    return step.key;
}

// Stops at a later key or at the end of the input, which is never discarded.
void ScriptedKeyboard::discardTypeAhead() {
    ++discardCount_;
    while (!script_.empty() && !script_.front().later && script_.front().key) script_.pop_front();
}

}  // namespace kelvane
