#include "platform/system/tcp_bytes_received.h"

// The kernel's tcp_info, which has the count; glibc's netinet/tcp.h has an
// older one without it, and the two cannot be included together.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

namespace kelvane {

std::optional<std::uint64_t> tcpBytesReceived(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) {
        return std::nullopt;
    }
    return info.tcpi_bytes_received;
}

}  // namespace kelvane
