#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

/// A device setting of the form socket://HOST[:PORT]; HOST may be a name, an
/// IPv4 address or an IPv6 address in brackets.
struct SocketSetting {
    std::string host;
    std::optional<std::uint16_t> port;
};

inline constexpr std::string_view kSocketScheme = "socket://";

inline bool isSocketSetting(std::string_view setting) { return setting.starts_with(kSocketScheme); }

/// The host and port of a socket:// setting; std::nullopt when it is malformed
/// (no host, a port that is not 1 to 65535, an unclosed bracket).
std::optional<SocketSetting> parseSocketSetting(std::string_view setting);

/// What a socket:// setting expects, for the message of a malformed one;
/// nothing when it reads, with a port when `portRequired`.
std::optional<std::string> socketSettingProblem(std::string_view setting, bool portRequired);

}  // namespace kelvane
