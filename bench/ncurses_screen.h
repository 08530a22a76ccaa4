#pragma once

// ncurses drawing the same text as the program, for a figure to set beside the
// program's own bytes. Kept apart from the tools so that curses.h and its
// macros stay out of them.

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

struct screen;  // ncurses' SCREEN

namespace kelvane::bench {

/// What an 80x25 screen shows: every row as UTF-8, one character a cell, and the cursor.
struct ScreenText {
    std::vector<std::string> rows;
    int cursorRow = 1;     ///< 1 to 25
    int cursorColumn = 1;  ///< 1 to 80
    bool cursorVisible = false;
};

/// An ncurses screen (newterm) on a pty of its own, 25 rows of 80 columns, for
/// the terminal type given. Its own set-up and first clear are not counted:
/// after construction ncurses knows the screen to be blank.
class NcursesScreen {
  public:
    explicit NcursesScreen(const std::string& terminalType);
    ~NcursesScreen();
    NcursesScreen(const NcursesScreen&) = delete;
    NcursesScreen& operator=(const NcursesScreen&) = delete;

    /// Puts the text into ncurses' screen in place of what it held, the cursor
    /// where the text has it, refreshes, and gives the bytes that went to the terminal.
    std::size_t draw(const ScreenText& text);

  private:
    /// What ncurses wrote since the last call, read from the pty's master up to
    /// a marker written after it.
    std::size_t drain();

    int master_ = -1;
    int slave_ = -1;
    std::FILE* output_ = nullptr;
    std::FILE* input_ = nullptr;
    ::screen* screen_ = nullptr;
};

}  // namespace kelvane::bench
