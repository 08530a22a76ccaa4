#include "platform/printer/connection_watch.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <optional>

#include "platform/system/tcp_bytes_received.h"

namespace kelvane {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

/// After a wake-up that was not an end (a resize, a stop): the wake pipe stays
/// readable until the main thread serves it, so it is looked at again after
/// this, not at once.
constexpr milliseconds kAfterOtherSignal{20};
/// While bytes come in, they are counted this often, not at every byte.
constexpr milliseconds kCountEvery{10};
/// Once the call is ended, a connect that has not yet seen it is woken again
/// this often, and a socket that appears meanwhile is shut down.
constexpr milliseconds kEndAgainEvery{10};

/// The signal that wakes the calling thread from libcups's connect: its
/// default is to be ignored, and no part of the program uses it else, so a
/// wake that comes when no handler is there does nothing.
constexpr int kWakeSignal = SIGURG;

extern "C" void onWakeSignal(int) {}

/// Installs the handler that does nothing, without SA_RESTART, so that the
/// woken wait returns EINTR.
void installWakeHandler() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = onWakeSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        return ::sigaction(kWakeSignal, &action, nullptr) == 0;
    }();
    static_cast<void>(installed);
}

}  // namespace

ConnectionWatch::ConnectionWatch(http_t* http, int wakeFd, const SignalService& signalService,
                                 Clock::time_point deadline, std::uint64_t maxBytes)
    : caller_((installWakeHandler(), ::pthread_self())),
      maxBytes_(maxBytes),
      thread_("the connection watch", [this, http, wakeFd, &signalService, deadline](int stopFd) {
          watch(stopFd, http, wakeFd, signalService, deadline);
      }) {}

void ConnectionWatch::watch(int stopFd, http_t* http, int wakeFd,
                            const SignalService& signalService, Clock::time_point deadline) {
    // An end asked for before (the cancel of a job on the way out) has had
    // its answer: only the deadline and the bytes end that call.
    const bool endedBefore = signalService.endRequested();
    bool lookAtWake = wakeFd >= 0 && !endedBefore;
    bool bytesCame = false;
    int countedFd = -1;
    std::uint64_t counted = 0;
    End end = End::None;
    while (end == End::None) {
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            end = End::Deadline;
            break;
        }
        // libcups owns the socket; its number is read while libcups works on
        // it (libcups offers nothing else).
        const int fd = httpGetFd(http);
        const std::uint64_t maxBytes = maxBytes_.load();
        const bool counting = maxBytes > 0 && fd >= 0;
        if (counting) {
            const std::uint64_t now = tcpBytesReceived(fd).value_or(0);
            if (fd != countedFd) {
                countedFd = fd;
                counted = now;
            } else if (now - counted > maxBytes) {
                end = End::TooLarge;
                break;
            }
        }
        auto wait = left;
        if (!lookAtWake) wait = std::min(left, kAfterOtherSignal);
        if (bytesCame) wait = std::min(wait, kCountEvery);
        std::array<pollfd, 3> fds{{{stopFd, POLLIN, 0},
                                   {lookAtWake ? wakeFd : -1, POLLIN, 0},
                                   {counting && !bytesCame ? fd : -1, POLLIN, 0}}};
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
        if (ready < 0 && errno != EINTR) return;
        if ((fds[0].revents & POLLIN) != 0) return;
        if (!endedBefore && signalService.endRequested()) end = End::Stop;
        lookAtWake = wakeFd >= 0 && !endedBefore && (fds[1].revents & POLLIN) == 0;
        bytesCame = fds[2].revents != 0;
    }
    connectedAtEnd_.store(httpGetFd(http) >= 0);
    end_.store(end);
    endCall(stopFd, http);
}

void ConnectionWatch::endCall(int stopFd, http_t* http) {
    std::atomic_ref<int>(cancel_).store(1);
    int shut = -1;
    while (true) {
        // Shutting the socket down makes libcups's blocked read or handshake
        // come back at once; libcups closes it itself. Before it is there,
        // libcups's connect is woken to look at the cancel.
        const int fd = httpGetFd(http);
        if (fd >= 0 && fd != shut) {
            ::shutdown(fd, SHUT_RDWR);
            shut = fd;
        } else if (fd < 0) {
            ::pthread_kill(caller_, kWakeSignal);
        }
        pollfd stop{stopFd, POLLIN, 0};
        const int ready = ::poll(&stop, 1, static_cast<int>(kEndAgainEvery.count()));
        if (ready != 0 && (ready > 0 || errno != EINTR)) return;
    }
}

}  // namespace kelvane
