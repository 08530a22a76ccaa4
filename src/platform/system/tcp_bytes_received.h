#pragma once

#include <cstdint>
#include <optional>

namespace kelvane {

/// How many bytes have come in over the TCP connection `fd` since it was
/// made (the kernel's count); nothing for a socket that is not TCP.
std::optional<std::uint64_t> tcpBytesReceived(int fd);

}  // namespace kelvane
