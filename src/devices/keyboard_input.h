#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "devices/text_screen.h"
#include "interfaces/keyboard.h"

namespace kelvane {

enum class PromptForm {
    Question,  ///< the prompt, then "?" and a blank
    Plain,     ///< the prompt alone
};

/// The operator's line input: prompt, line editing with echo, conversion,
/// "Redo from start" until an entry converts.
class KeyboardInput {
  public:
    KeyboardInput(TextScreen& screen, Keyboard& keyboard);

    /// Stores the accepted number in `value`. Break throws BreakRequest; the end
    /// of a redirected input throws FatalError 62 at `site`.
    void readNumber(std::string_view prompt, PromptForm form, float& value,
                    std::source_location site = std::source_location::current());
    /// As readNumber, and stores the accepted entry as the operator typed it
    /// ("&H5", " 2.5") in `typed`.
    void readNumber(std::string_view prompt, PromptForm form, float& value, std::string& typed,
                    std::source_location site = std::source_location::current());
    /// Stores the accepted text in `text`; otherwise as readNumber.
    void readText(std::string_view prompt, PromptForm form, std::string& text,
                  std::source_location site = std::source_location::current());

  private:
    TextScreen& screen_;
    Keyboard& keyboard_;
};

}  // namespace kelvane
