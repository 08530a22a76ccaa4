/*
 * Loops over write(2) until every byte is out, so the caller sees only complete success or
 * failure.
 */
#include "platform/output_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace kelvane {

bool writeFully(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The result of poll needs no look: after a hang-up it returns too, and the next write
            // reports the failure.
            pollfd ready{.fd = fd, .events = POLLOUT, .revents = 0};
            while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
            }
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace kelvane
