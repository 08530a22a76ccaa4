#include "e2e/printer_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "e2e/system_calls.h"

namespace kelvane::e2e {
namespace {

using Clock = std::chrono::steady_clock;

void addFlags(int fd, int flags) {
    const int now = ::fcntl(fd, F_GETFL);
    if (now < 0 || ::fcntl(fd, F_SETFL, now | flags) != 0) fail("fcntl");
}

}  // namespace

PrinterPty::PrinterPty() {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) fail("openpty");
    for (const int fd : {master_, slave_}) {
        if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) fail("fcntl");
        addFlags(fd, O_NONBLOCK);
    }
    path_ = name;
}

PrinterPty::~PrinterPty() {
    if (lockHolder_ >= 0) ::close(lockHolder_);
    ::close(master_);
    ::close(slave_);
}

std::string PrinterPty::readBytes(std::size_t count, Timeout timeout) {
    std::string got;
    const auto deadline = Clock::now() + timeout;
    std::vector<char> buffer(65536);
    while (got.size() < count) {
        const ssize_t n =
            ::read(master_, buffer.data(), std::min(buffer.size(), count - got.size()));
        if (n > 0) {
            got.append(buffer.data(), static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (!readable(Timeout{millisecondsUntil(deadline)})) break;
    }
    return got;
}

std::string PrinterPty::readFor(Timeout timeout) {
    return readBytes(static_cast<std::size_t>(-1), timeout);
}

bool PrinterPty::readable(Timeout timeout) {
    pollfd ready{master_, POLLIN, 0};
    return ::poll(&ready, 1, static_cast<int>(timeout.count())) == 1 &&
           (ready.revents & POLLIN) != 0;
}

std::size_t PrinterPty::fillUntilFull(char filler) {
    const std::string block(4096, filler);
    std::size_t total = 0;
    // Filled as the program writes, in raw output: with output processing on
    // the kernel holds room back that the program's raw line would find. The
    // line's settings are given back afterwards.
    const termios saved = settings();
    termios raw = saved;
    raw.c_oflag &= ~tcflag_t{OPOST};
    raw.c_lflag &= ~tcflag_t{ECHO | ECHONL | ICANON | ISIG | IEXTEN};
    if (::tcsetattr(slave_, TCSANOW, &raw) != 0) fail("tcsetattr");
    // Blocks first, then single bytes: a byte may still fit into the kernel's
    // last buffer when a block no longer does, and poll may say "no room" while
    // a one-byte write still goes through.
    auto fill = [&](std::size_t size) {
        for (;;) {
            const ssize_t n = ::write(slave_, block.data(), size);
            if (n > 0) {
                total += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) fail("write to the printer line");
            return;
        }
    };
    for (;;) {
        fill(block.size());
        fill(1);
        // The kernel moves what it holds on to the master's side in the
        // background and may find room again: full means no room for a while.
        pollfd room{slave_, POLLOUT, 0};
        if (::poll(&room, 1, 200) != 0) continue;
        const std::size_t before = total;
        fill(1);
        if (total == before) break;
    }
    if (::tcsetattr(slave_, TCSANOW, &saved) != 0) fail("tcsetattr");
    return total;
}

termios PrinterPty::settings() const {
    termios now{};
    if (::tcgetattr(slave_, &now) != 0) fail("tcgetattr");
    return now;
}

void PrinterPty::lockByAnotherHolder() {
    lockHolder_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (lockHolder_ < 0) fail("open " + path_);
    if (::flock(lockHolder_, LOCK_EX | LOCK_NB) != 0) fail("flock " + path_);
}

}  // namespace kelvane::e2e
