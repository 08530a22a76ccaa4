#include "platform/tty_keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "platform/termination_request.h"

namespace kelvane {

TtyKeyboard::TtyKeyboard(int inputFd, SignalHub& signals, bool utf8)
    : TtyKeyboard(inputFd, signals, utf8, std::getenv("TERM")) {}

TtyKeyboard::TtyKeyboard(int inputFd, SignalHub& signals, bool utf8, const char* term)
    : fd_(inputFd), signals_(signals), decoder_(term, utf8) {}

bool TtyKeyboard::keyWaiting() {
    if (decoder_.holdsBytes()) return true;
    if (ended_) return false;
    pollfd input{fd_, POLLIN, 0};
    return poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0;
}

std::optional<Key> TtyKeyboard::readKey() {
    for (;;) {
        const KeyDecoder::Result decoded = decoder_.next();
        if (decoded.status == KeyDecoder::Status::Key) return decoded.key;
        const bool prefixHeld = decoded.status == KeyDecoder::Status::NeedMore;
        if (ended_) {
            if (prefixHeld) {
                const KeyDecoder::Result last = decoder_.nextForced();
                if (last.status == KeyDecoder::Status::Key) return last.key;
            }
            // A terminal's input ends only when the terminal hangs up: that is
            // SIGHUP's end, whichever of the two the program sees first.
            throw TerminationRequest{SIGHUP, 128 + SIGHUP};
        }

        std::array<pollfd, 2> fds{{{fd_, POLLIN, 0}, {signals_.wakeFd(), POLLIN, 0}}};
        const int ready = poll(fds.data(), fds.size(), prefixHeld ? decoder_.escapeWaitMs() : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "waiting for a key");
        }
        if (ready == 0) {
            // Nothing followed the prefix in time: it is a key of its own (Esc).
            const KeyDecoder::Result forced = decoder_.nextForced();
            if (forced.status == KeyDecoder::Status::Key) return forced.key;
            continue;
        }
        if (fds[1].revents != 0) signals_.serve();  // may stop, redraw or end the program
        if (fds[0].revents != 0) readInput();
    }
}

void TtyKeyboard::readInput() {
    std::array<char, 256> bytes{};
    const std::size_t room = std::min(bytes.size(), decoder_.room());
    if (room == 0) return;  // the decoder is full of keys not yet taken
    const ssize_t count = read(fd_, bytes.data(), room);
    if (count > 0) {
        decoder_.push(std::string_view(bytes.data(), static_cast<std::size_t>(count)));
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        // End of file, or EIO once the terminal has hung up.
        ended_ = true;
    }
}

void TtyKeyboard::discardTypeAhead() {
    tcflush(fd_, TCIFLUSH);
    decoder_.clear();
}

}  // namespace kelvane
