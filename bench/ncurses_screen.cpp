#define NCURSES_NOMACROS
#include "ncurses_screen.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace kelvane::bench {
namespace {

// Written to the pty after each refresh: what comes before it is ncurses' output.
constexpr std::string_view kMarker = "\n<end of draw>\n";

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("ncurses screen: ") + what);
}

}  // namespace

NcursesScreen::NcursesScreen(const std::string& terminalType) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) fail("openpty");
    // Bytes as ncurses writes them: no output processing (the program turns it off too).
    termios settings{};
    if (tcgetattr(slave_, &settings) != 0) fail("tcgetattr");
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    if (tcsetattr(slave_, TCSANOW, &settings) != 0) fail("tcsetattr");
    output_ = fdopen(dup(slave_), "w");
    input_ = fdopen(dup(slave_), "r");
    if (output_ == nullptr || input_ == nullptr) fail("fdopen");
    screen_ = newterm(terminalType.c_str(), output_, input_);
    if (screen_ == nullptr) fail("newterm");
    set_term(screen_);
    cbreak();
    noecho();
    nonl();
    refresh();  // the set-up and the first clear
    drain();
}

NcursesScreen::~NcursesScreen() {
    set_term(screen_);
    endwin();
    delscreen(screen_);
    std::fclose(output_);
    std::fclose(input_);
    close(slave_);
    close(master_);
}

std::size_t NcursesScreen::draw(const ScreenText& text) {
    set_term(screen_);
    erase();
    for (std::size_t row = 0; row < text.rows.size() && row < 25; ++row) {
        // The bottom right cell leaves the cursor nowhere to go: addstr says
        // ERR there, but the character is in place.
        mvaddstr(static_cast<int>(row), 0, text.rows[row].c_str());
    }
    move(text.cursorRow - 1, std::min(text.cursorColumn, 80) - 1);
    curs_set(text.cursorVisible ? 1 : 0);
    refresh();
    return drain();
}

std::size_t NcursesScreen::drain() {
    if (write(slave_, kMarker.data(), kMarker.size()) != static_cast<ssize_t>(kMarker.size())) {
        fail("write the marker");
    }
    std::string got;
    while (got.size() < kMarker.size() ||
           std::string_view(got).substr(got.size() - kMarker.size()) != kMarker) {
        pollfd ready{.fd = master_, .events = POLLIN, .revents = 0};
        if (poll(&ready, 1, 10000) != 1) fail("no output from ncurses");
        char buffer[4096];
        const ssize_t count = read(master_, buffer, sizeof buffer);
        if (count <= 0) fail("read the pty");
        got.append(buffer, static_cast<std::size_t>(count));
    }
    return got.size() - kMarker.size();
}

}  // namespace kelvane::bench
