#include "platform/terminal/terminal_hangup_watch.h"

#include <poll.h>

#include <cerrno>
#include <utility>

namespace kelvane {

namespace {

void watch(std::vector<pollfd> fds, const std::function<void()>& gone) {
    // The last entry is the stop pipe. With no events asked for, poll reports
    // only what it always reports: a hang-up, an error.
    while (true) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds.back().revents != 0) return;
        for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
            if ((fds[i].revents & (POLLHUP | POLLERR)) != 0) {
                gone();
                return;
            }
            if ((fds[i].revents & POLLNVAL) != 0) return;
        }
    }
}

std::vector<pollfd> watched(const std::vector<int>& terminalFds) {
    std::vector<pollfd> fds;
    for (const int fd : terminalFds) fds.push_back(pollfd{fd, 0, 0});
    return fds;
}

}  // namespace

TerminalHangupWatch::TerminalHangupWatch(std::vector<int> terminalFds, std::function<void()> gone)
    : thread_("the terminal watch",
              [fds = watched(terminalFds), gone = std::move(gone)](int stopFd) mutable {
                  fds.push_back(pollfd{stopFd, POLLIN, 0});
                  watch(std::move(fds), gone);
              }) {}

}  // namespace kelvane
