/*
 * Waits in poll on the listening socket and a stop descriptor together, so that a thread with no
 * time bound can still be ended from outside. Stopping wins when both are ready.
 */
#include "e2e/accept_until_stopped.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

namespace kelvane::e2e {

int acceptUntilStopped(int listener, int stopFd) {
    while (true) {
        std::array<pollfd, 2> fds{{{listener, POLLIN, 0}, {stopFd, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (fds[1].revents != 0) return -1;
        // A negative result leads back to the poll, since the waiting connection may have vanished
        // between the two calls.
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) return connection;
    }
}

}  // namespace kelvane::e2e
