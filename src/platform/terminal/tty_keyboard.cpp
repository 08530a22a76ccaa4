/*
 * Delivers keys from a terminal descriptor, acting as the byte source of its own reader. readKey
 * asks reader_, which was given this object for its wait and read calls. Signals are served inside
 * wait, so they take effect while a key is awaited.
 */
#include "platform/terminal/tty_keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/terminal/terminal_gone.h"

namespace kelvane {

TtyKeyboard::TtyKeyboard(int inputFd, SignalHub& signals, bool utf8)
    : TtyKeyboard(inputFd, signals, utf8, std::getenv("TERM")) {}

// reader_ is built from decoder_, so it must stay declared after it.
TtyKeyboard::TtyKeyboard(int inputFd, SignalHub& signals, bool utf8, const char* term)
    : fd_(inputFd), signals_(signals), decoder_(term, utf8), reader_(decoder_, *this) {}

bool TtyKeyboard::keyWaiting() {
    // poll cannot see bytes already taken from the descriptor, so the decoder is asked first.
    if (decoder_.holdsBytes()) return true;
    if (reader_.ended()) return false;
    pollfd input{fd_, POLLIN, 0};
    return poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0;
}

std::optional<Key> TtyKeyboard::readKey() {
    if (std::optional<Key> key = reader_.next()) return key;
    // A terminal's input ends only when the terminal hangs up.
    endAsHangUp();
}

KeyInput::Wake TtyKeyboard::wait(int timeoutMs) {
    std::array<pollfd, 2> fds{{{fd_, POLLIN, 0}, {signals_.wakeFd(), POLLIN, 0}}};
    const int ready = poll(fds.data(), fds.size(), timeoutMs);
    if (ready < 0) {
        if (errno == EINTR) return Wake::Other;
        throw std::system_error(errno, std::generic_category(), "waiting for a key");
    }
    if (ready == 0) return Wake::TimeUp;
    if (fds[1].revents != 0) signals_.serve();  // may stop, redraw or end the program
    // A hang-up counts as readable too, so that the next read can find the end.
    return fds[0].revents != 0 ? Wake::Readable : Wake::Other;
}

// Unlike ::read, 0 also stands for a lasting error, and -1 only means try again.
long TtyKeyboard::read(char* into, std::size_t room) {
    const ssize_t count = ::read(fd_, into, room);
    if (count > 0) return count;
    // End of file, or EIO once the terminal has hung up.
    if (count == 0 || (errno != EINTR && errno != EAGAIN)) return 0;
    return -1;
}

// Typed input can sit in the kernel's queue or in the decoder; both are emptied.
void TtyKeyboard::discardTypeAhead() {
    tcflush(fd_, TCIFLUSH);
    decoder_.clear();
}

}  // namespace kelvane
