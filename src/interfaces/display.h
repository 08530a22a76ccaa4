#pragma once

#include <cstdint>

#include "interfaces/screen_image.h"

namespace kelvane {

/// Where the screen model is shown: a terminal, or a plain transcript when the
/// output is not a terminal.
class Display {
  public:
    virtual ~Display() = default;

    /// Brings the output up to date with the image (cells, cursor position,
    /// visibility and shape), in one write. Called before every blocking wait.
    virtual void present(const ScreenImage& image) = 0;

    /// Sounds the bell once, after the changes made to the image so far and
    /// before any later ones. May be buffered until the next present().
    virtual void bell(const ScreenImage& image) = 0;

    // The plain record of the output, for a display that is not a terminal.
    // A terminal display ignores these.

    /// A character shown at the cursor by a text, a prompt, an entry or a report,
    /// or a blank standing between two texts on one row.
    virtual void recordCharacter(std::uint8_t /*code*/) {}
    /// A line end, or a move of the cursor to another row.
    virtual void recordLineEnd() {}
};

}  // namespace kelvane
