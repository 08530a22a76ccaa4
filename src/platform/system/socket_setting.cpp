#include "platform/system/socket_setting.h"

#include <charconv>

namespace kelvane {

namespace {

std::optional<std::uint16_t> parsePort(std::string_view text) {
    unsigned value = 0;
    const auto* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use, so "80x" fails on at != end. The
    // value is kept wide until here: 70000 is refused instead of wrapping to 4464.
    if (text.empty() || ec != std::errc() || at != end || value < 1 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<SocketSetting> parseSocketSetting(std::string_view setting) {
    if (!isSocketSetting(setting)) return std::nullopt;
    const std::string_view rest = setting.substr(kSocketScheme.size());
    std::string_view host = rest;
    std::string_view portText;
    bool hasPort = false;
    // Colons inside brackets belong to the address: "[::1]:9100" gives host "::1" and port 9100.
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = rest.substr(1, close - 1);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with(':')) return std::nullopt;
            portText = after.substr(1);
            hasPort = true;
        }
    } else if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        portText = rest.substr(colon + 1);
        hasPort = true;
    }
    if (host.empty()) return std::nullopt;
    SocketSetting result{std::string(host), std::nullopt};
    // hasPort tells "host:", refused for its empty port, from "host", which is accepted without
    // one.
    if (hasPort) {
        result.port = parsePort(portText);
        if (!result.port) return std::nullopt;
    }
    return result;
}

std::optional<std::string> socketSettingProblem(std::string_view setting, bool portRequired) {
    const std::optional<SocketSetting> socket = parseSocketSetting(setting);
    if (!socket) {
        return portRequired ? "socket://HOST:PORT with a port from 1 to 65535"
                            : "socket://HOST[:PORT] with a port from 1 to 65535";
    }
    if (portRequired && !socket->port) {
        return "socket://HOST:PORT (a network serial server has no usual port)";
    }
    return std::nullopt;
}

}  // namespace kelvane
