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

/// The top of a mode's screen: the header line, the title and version lines,
/// the mode's name at row 9 column 32 and its underline of dashes at row 10.
inline void writeModeHeading(TextScreen& screen, const std::string& dateText,
                             const std::string& timeText, std::string_view modeName) {
    writeHeaderLine(screen, dateText, timeText);
    writeLineAt(screen, 2, 29, kTitleLine);
    writeLineAt(screen, 3, 29, kVersionLine);
    writeLineAt(screen, 9, 32, modeName);
    writeLineAt(screen, 10, 32, std::string(modeName.size(), '-'));
}

}  // namespace kelvane
