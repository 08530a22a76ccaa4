#include "platform/printer/handshake_watch.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace kelvane {

namespace {

using Clock = std::chrono::steady_clock;

/// After a wake-up that was not an end (a resize, a stop): the wake pipe stays
/// readable until the main thread serves it, so it is looked at again after
/// this, not at once.
constexpr std::chrono::milliseconds kAfterOtherSignal{20};

}  // namespace

HandshakeWatch::HandshakeWatch(http_t* http, int wakeFd, const SignalService& signalService,
                               Clock::time_point deadline)
    : thread_("the handshake watch", [this, http, wakeFd, &signalService, deadline](int stopFd) {
          watch(stopFd, http, wakeFd, signalService, deadline);
      }) {}

void HandshakeWatch::watch(int stopFd, http_t* http, int wakeFd, const SignalService& signalService,
                           Clock::time_point deadline) {
    // An end asked for before (the cancel of a job on the way out) has had
    // its answer: only the deadline ends that handshake.
    const bool endedBefore = signalService.endRequested();
    bool lookAtWake = wakeFd >= 0 && !endedBefore;
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            timedOut_.store(true);
            break;
        }
        const auto wait = lookAtWake ? left : std::min(left, kAfterOtherSignal);
        std::array<pollfd, 2> fds{{{stopFd, POLLIN, 0}, {wakeFd, POLLIN, 0}}};
        const int ready = ::poll(fds.data(), lookAtWake ? 2 : 1, static_cast<int>(wait.count()));
        if (ready < 0 && errno != EINTR) return;
        if ((fds[0].revents & POLLIN) != 0) return;
        if (!endedBefore && signalService.endRequested()) break;
        lookAtWake = wakeFd >= 0 && !endedBefore && (fds[1].revents & POLLIN) == 0;
    }
    // libcups owns the socket and closes it itself; shutting it down only
    // makes its blocked handshake read come back. Its number is read while
    // libcups works on it (libcups offers nothing else): this happens only
    // once, when the run ends or the connect has failed anyway.
    const int fd = httpGetFd(http);
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace kelvane
