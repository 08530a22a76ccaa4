#pragma once

#include <string>
#include <vector>

#include "e2e/terminal_screen.h"

namespace kelvane::machine {

/// What a virtual console of the machine shows, as its kernel holds it: the
/// size and cursor of /dev/vcsaN's header and the characters of /dev/vcsuN.
/// Rows and columns count from 1, as on the program's screen.
struct ConsoleText {
    int rows = 0;
    int columns = 0;
    int cursorRow = 0;
    int cursorColumn = 0;
    std::vector<std::string> lines;  ///< each row as UTF-8, one character a cell

    /// Whether `text` stands at (row, column).
    bool shows(int row, int column, const std::string& text) const;
    /// The rows and the cursor, for a failure message.
    std::string dump() const;
};

/// The shell command that gives a console's text to `parseConsole`.
std::string consoleCommand(int console);

/// The console from the header of /dev/vcsaN followed by all of /dev/vcsuN
/// (four bytes a cell, the host's order); throws when they do not fit.
ConsoleText parseConsole(const std::string& bytes);

/// The program's screen in the same form, to compare with a console's.
ConsoleText textOf(const e2e::Screen& screen);

}  // namespace kelvane::machine
