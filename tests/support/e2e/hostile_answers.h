#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane::e2e {

/// Answers to an IPP request that a slow or hostile server gives instead of
/// a real one: none of them ever ends by itself.
enum class HostileAnswer : std::uint8_t {
    TrickleHeaders,  ///< header lines without end, one byte every 50 ms
    TrickleBody,     ///< an IPP answer's attributes without end, one byte every 50 ms
    FloodHeaders,    ///< header lines without end, as fast as they are taken
    FloodChunks,     ///< a chunked IPP answer's attributes without end, as fast as taken
    Split101,        ///< "101 Switching Protocols" in two segments, then no TLS handshake
    Continue101,     ///< "100 Continue", then the 101, then no TLS handshake
};

/// Gives `answer` to the request `body` (its IPP bytes) over `client` until
/// the client closes or stops taking bytes, or `stopFd` becomes readable.
void giveHostileAnswer(int client, HostileAnswer answer, std::string_view body, int stopFd);

/// `answer` (a whole HTTP message with an IPP body) with its request-id
/// changed: the answer of another request.
std::string withForeignRequestId(std::string answer);

}  // namespace kelvane::e2e
