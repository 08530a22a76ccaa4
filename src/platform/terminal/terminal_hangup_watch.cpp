#include "platform/terminal/terminal_hangup_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/system/worker_signals.h"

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

}  // namespace

TerminalHangupWatch::TerminalHangupWatch(std::vector<int> terminalFds, std::function<void()> gone) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "the terminal watch's pipe");
    }
    stopRead_ = ends[0];
    stopWrite_ = ends[1];
    std::vector<pollfd> fds;
    for (const int fd : terminalFds) fds.push_back(pollfd{fd, 0, 0});
    fds.push_back(pollfd{stopRead_, POLLIN, 0});
    try {
        const WorkerSignalMask mask;
        thread_ = std::thread(watch, std::move(fds), std::move(gone));
    } catch (...) {
        ::close(stopRead_);
        ::close(stopWrite_);
        throw;
    }
}

TerminalHangupWatch::~TerminalHangupWatch() {
    const char byte = 1;
    while (::write(stopWrite_, &byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(stopRead_);
    ::close(stopWrite_);
}

}  // namespace kelvane
