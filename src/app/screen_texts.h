#pragma once

#include <string>
#include <string_view>

#include "devices/text_screen.h"

namespace kelvane {

/// The two lines under the header of the menu and of both modes.
inline constexpr std::string_view kTitleLine = "||||| Kelvane |||||";
inline constexpr std::string_view kVersionLine = "    Version 1.1    ";

/// Row 1 of the menu and mode screens: the date, 62 blanks, the time; the
/// 10- and 8-character texts fill the 80 columns exactly.
inline void writeHeaderLine(TextScreen& screen, const std::string& dateText,
                            const std::string& timeText) {
    screen.writeText(dateText, false);
    screen.writeBlanks(62);
    screen.writeText(timeText, true);
}

/// MoveCursor to the place, then the text with a line end.
inline void writeLineAt(TextScreen& screen, int row, int column, std::string_view text,
                        std::source_location site = std::source_location::current()) {
    screen.moveCursor(row, column, site);
    screen.writeText(text, true);
}

}  // namespace kelvane
