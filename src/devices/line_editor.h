#pragma once

#include <cstddef>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "devices/key_classes.h"
#include "devices/text_screen.h"
#include "interfaces/keyboard.h"

namespace kelvane {

/// The longest entry, in bytes.
inline constexpr std::size_t kEntryLimit = 255;
/// Characters read while more keys wait go into the entry in groups of this many.
inline constexpr std::size_t kGroupLimit = 16;

/// One entry being typed and edited at the cursor, echoed on the screen. A new
/// EditLine for every entry: nothing carries over between entries.
class EditLine {
  public:
    EditLine(TextScreen& screen, Keyboard& keyboard);

    /// Reads the entry up to Enter and makes the line end below the editing
    /// position. Break throws BreakRequest with the cursor on the editing
    /// position; the end of the input throws FatalError 62 at `site`.
    std::string run(const std::source_location& site);

  private:
    struct ScreenPosition {
        int row;
        int column;
    };

    void begin();
    std::optional<Key> waitForKey();
    void perform(KeyAction action);

    /// Puts a group of characters at the editing position, in the current
    /// mode; a group that would make the entry too long is refused whole.
    void putCharacters(std::string_view group);
    void putPending();
    void deleteRange(std::size_t from, std::size_t count);
    void moveTo(std::size_t position);
    void wordLeft();
    void wordRight();

    /// Rewrites the entry from `from` on, blanks what a shorter entry freed,
    /// and puts the cursor back on the editing position.
    void redisplay(std::size_t from, std::size_t oldLength);
    void writeAt(std::size_t index, std::uint8_t code);
    void placeCursor();
    /// Where the entry's byte `index` stands; adds rows below (scrolling at the
    /// bottom of the text area) when the entry reaches a new row.
    ScreenPosition positionOf(std::size_t index);
    void addRow();

    TextScreen& screen_;
    Keyboard& keyboard_;
    std::string entry_;
    std::size_t position_ = 0;
    bool insertMode_ = false;
    std::string pending_;
    int startColumn_ = 1;
    /// The screen row of each row the entry has reached, the first at index 0.
    std::vector<int> rows_;
};

}  // namespace kelvane
