#pragma once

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

/// The parts of a printer's URI that the program uses.
struct UriParts {
    std::string scheme;
    std::string host;  ///< an IPv6 address comes without its brackets
    int port = 0;
    std::string resource;
};

/// The URI taken apart by libcups; nothing when it cannot be.
std::optional<UriParts> separateUri(const std::string& uri);

/// Whether an ipp:// or ipps:// setting gives a user name (and perhaps a
/// password) before its host: "ipp://user:secret@host/...".
bool namesUser(std::string_view setting);

}  // namespace kelvane
