#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

/// A printer of the print system: an IPP printer or a print server's queue
/// named by its address (ipp://HOST[:PORT]/PATH, ipps:// with TLS), or a queue
/// of the print server that this machine's client set-up names (cups:QUEUE).
struct PrintSystemSetting {
    enum class Kind { Address, Queue };
    Kind kind = Kind::Address;
    std::string uri;    ///< Address: the whole setting
    std::string queue;  ///< Queue: the queue's name
};

inline constexpr std::string_view kIppScheme = "ipp://";
inline constexpr std::string_view kIppsScheme = "ipps://";
inline constexpr std::string_view kQueueScheme = "cups:";

/// The destination of a print system setting; std::nullopt when it is
/// malformed: no host, a port that is not 1 to 65535, no path, characters that
/// an address or a queue name cannot hold, a user name in the address.
std::optional<PrintSystemSetting> parsePrintSystemSetting(std::string_view setting);

/// A port's digits, 1 to 65535; nothing for anything else (a sign, a blank,
/// more than five digits).
std::optional<std::uint16_t> portNumber(std::string_view digits);

/// Whether HOST[:PORT] (HOST a name, an address or [IPv6]) has no port or a
/// port from 1 to 65535.
bool hostPortValid(std::string_view hostPort);

/// What CUPS_SERVER (HOST[:PORT] or a local socket's path) expects when its
/// port is not 1 to 65535; nothing when libcups would read it as written.
std::optional<std::string> printServerSettingProblem(std::string_view value);

/// The parts of a printer's URI that the program uses.
struct UriParts {
    std::string scheme;
    std::string host;  ///< an IPv6 address comes without its brackets
    int port = 0;
    std::string resource;
};

/// The URI taken apart by libcups; nothing when it cannot be, or when it is
/// longer than libcups's buffers (HTTP_MAX_URI) hold.
std::optional<UriParts> separateUri(const std::string& uri);

/// Whether an ipp:// or ipps:// setting gives a user name (and perhaps a
/// password) before its host: "ipp://user:secret@host/...".
bool namesUser(std::string_view setting);

}  // namespace kelvane
