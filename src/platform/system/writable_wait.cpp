#include "platform/system/writable_wait.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>

namespace kelvane {

void serveSignals(int wakeFd, bool wakeReadable, SignalService& signalService) {
    if (signalService.pending()) {
        signalService.serve();
        return;
    }
    if (!wakeReadable || wakeFd < 0) return;
    // A wake byte without a pending signal would make every poll return at
    // once; read it. A signal that lands meanwhile has set its flag before
    // writing its byte, so the second look sees it.
    std::array<char, 64> stale{};
    [[maybe_unused]] const ssize_t got = ::read(wakeFd, stale.data(), stale.size());
    if (signalService.pending()) signalService.serve();
}

int awaitWritable(int fd, int wakeFd, SignalService& signalService,
                  std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::array<pollfd, 2> fds{{{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}}};
    while (true) {
        int timeout = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return ETIMEDOUT;
            timeout = left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
        }
        // A negative descriptor is skipped by poll, so an unwatched wake fd
        // costs nothing.
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0) {
            if (errno != EINTR) return errno;
            serveSignals(wakeFd, false, signalService);
            continue;
        }
        const short wake = fds[1].revents;
        if ((wake & POLLIN) != 0) {
            serveSignals(wakeFd, true, signalService);
        } else if (wake != 0) {
            fds[1].fd = -1;  // a closed wake pipe must not wake every poll
        }
        if ((fds[0].revents & POLLNVAL) != 0) return EBADF;
        if (fds[0].revents != 0) return 0;
    }
}

}  // namespace kelvane
