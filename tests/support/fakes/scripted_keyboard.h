#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string_view>

#include "interfaces/keyboard.h"

namespace kelvane {

/// A Keyboard fed from a script of keys, for tests of the line input.
///
/// - type(): keys typed ahead: keyWaiting() is true while such a key is next.
/// - typeLater(): a key that arrives only once the reader waits for it, as at
///   human typing speed: keyWaiting() is false while it is next.
/// - endInput(): the end of the input; readKey() then gives std::nullopt.
/// - readKey() on an exhausted script throws std::logic_error, so a test that
///   expects more reading than it scripted fails instead of hanging.
/// - discardTypeAhead() drops the typed-ahead keys up to the next later one
///   and counts the calls.
/// - onRead, when set, runs at every readKey() before the key is taken, so a
///   test can look at the screen as it was while the reader waited.
class ScriptedKeyboard : public Keyboard {
  public:
    ScriptedKeyboard& type(Key key);
    /// Each byte of the text as a character key, typed ahead.
    ScriptedKeyboard& type(std::string_view text);
    ScriptedKeyboard& typeLater(Key key);
    /// Each byte of the text as a character key arriving at human speed.
    ScriptedKeyboard& typeLater(std::string_view text);
    ScriptedKeyboard& endInput();

    void setRedirected(bool redirected) { redirected_ = redirected; }

    bool redirected() const override { return redirected_; }
    bool keyWaiting() override;
    std::optional<Key> readKey() override;
    void discardTypeAhead() override;

    int discardCount() const { return discardCount_; }
    int readCount() const { return readCount_; }
    /// Keys (and the end of input) not yet read.
    std::size_t remaining() const { return script_.size(); }

    std::function<void()> onRead;

  private:
    struct Step {
        std::optional<Key> key;  ///< std::nullopt: the end of the input
        bool later = false;
    };

    std::deque<Step> script_;
    bool redirected_ = false;
    int discardCount_ = 0;
    int readCount_ = 0;
};

}  // namespace kelvane
