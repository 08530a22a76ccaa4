#include "platform/printer/print_system_setting.h"

#include <cups/http.h>

#include <array>
#include <cstdint>

namespace kelvane {

namespace {

// The print server refuses queue names with these, and with blanks and
// control bytes; the longest name it keeps is 127 bytes.
constexpr std::string_view kNotInQueueNames = "/\\?'\"#";
constexpr std::size_t kLongestQueueName = 127;

bool validQueueName(std::string_view name) {
    if (name.empty() || name.size() > kLongestQueueName) return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 127 up are refused too, so a name with letters outside ASCII is not valid.
        if (byte <= 32 || byte >= 127 || kNotInQueueNames.find(c) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool validAddress(std::string_view setting) {
    for (const char c : setting) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 32 || byte >= 127) return false;
    }
    // libcups reads the port into an int, cutting 4294985897 to 18601: the
    // port's digits are read here.
    const std::string_view authority = setting.substr(setting.find("://") + 3);
    if (!hostPortValid(authority.substr(0, authority.find_first_of("/?#")))) return false;
    const std::optional<UriParts> parts = separateUri(std::string(setting));
    if (!parts) return false;
    // An empty host or a bare "/" names no printer.
    const std::string_view path = parts->resource;
    return !parts->host.empty() && parts->port > 0 && parts->port <= 65535 && path.size() > 1 &&
           path[0] == '/';
}

}  // namespace

std::optional<std::uint16_t> portNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool hostPortValid(std::string_view hostPort) {
    std::string_view afterHost = hostPort;
    if (hostPort.starts_with('[')) {
        const std::size_t close = hostPort.find(']');
        if (close == std::string_view::npos) return false;
        afterHost = hostPort.substr(close + 1);
        if (afterHost.empty()) return true;
        if (!afterHost.starts_with(':')) return false;
    } else {
        const std::size_t colon = hostPort.rfind(':');
        if (colon == std::string_view::npos) return true;
        afterHost = hostPort.substr(colon);
    }
    return portNumber(afterHost.substr(1)).has_value();
}

std::optional<std::string> printServerSettingProblem(std::string_view value) {
    // A local socket's path, or HOST[:PORT] as libcups reads it: a
    // ",version=..." after it is libcups's own.
    if (value.empty() || value.starts_with('/')) return std::nullopt;
    const std::string_view hostPort = value.substr(0, value.find(','));
    std::string_view digits;
    if (hostPort.starts_with('[')) {
        const std::size_t close = hostPort.find(']');
        if (close == std::string_view::npos || hostPort.substr(close + 1, 1) != ":") {
            return std::nullopt;
        }
        digits = hostPort.substr(close + 2);
    } else {
        // One colon: a bare IPv6 address is libcups's to read.
        const std::size_t colon = hostPort.rfind(':');
        if (colon == std::string_view::npos || hostPort.find(':') != colon) return std::nullopt;
        digits = hostPort.substr(colon + 1);
    }
    // libcups takes what follows the colon as the port only when it begins
    // with a digit, and then reads it with atoi, cut to an int.
    if (digits.empty() || digits[0] < '0' || digits[0] > '9') return std::nullopt;
    if (portNumber(digits)) return std::nullopt;
    return std::string("HOST[:PORT] with a port from 1 to 65535, or a local socket's path");
}

std::optional<UriParts> separateUri(const std::string& uri) {
    // libcups keeps a URI and its resource in buffers of HTTP_MAX_URI bytes
    // and cuts what does not fit: a longer one is refused, never cut.
    if (uri.size() >= HTTP_MAX_URI) return std::nullopt;
    std::array<char, 32> scheme{};
    std::array<char, 256> user{};
    std::array<char, HTTP_MAX_HOST> host{};
    std::array<char, HTTP_MAX_URI> resource{};
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme.data(),
                        static_cast<int>(scheme.size()), user.data(), static_cast<int>(user.size()),
                        host.data(), static_cast<int>(host.size()), &port, resource.data(),
                        static_cast<int>(resource.size())) < HTTP_URI_STATUS_OK) {
        return std::nullopt;
    }
    return UriParts{scheme.data(), host.data(), port, resource.data()};
}

bool namesUser(std::string_view setting) {
    const std::size_t schemeEnd = setting.find("://");
    if (schemeEnd == std::string_view::npos) return false;
    if (!setting.starts_with(kIppScheme) && !setting.starts_with(kIppsScheme)) return false;
    // The authority ends at the path, the query or the fragment.
    const std::string_view authority = setting.substr(schemeEnd + 3);
    // An "@" counts only in the authority: "me@host/x" names a user, "host/a@b" does not.
    return authority.substr(0, authority.find_first_of("/?#")).find('@') != std::string_view::npos;
}

std::optional<PrintSystemSetting> parsePrintSystemSetting(std::string_view setting) {
    if (setting.starts_with(kQueueScheme)) {
        const std::string_view name = setting.substr(kQueueScheme.size());
        if (!validQueueName(name)) return std::nullopt;
        return PrintSystemSetting{PrintSystemSetting::Kind::Queue, {}, std::string(name)};
    }
    if (!setting.starts_with(kIppScheme) && !setting.starts_with(kIppsScheme)) return std::nullopt;
    // The user is looked for in the text itself, as UriParts has none and validAddress would let
    // the address through.
    if (namesUser(setting) || !validAddress(setting)) return std::nullopt;
    return PrintSystemSetting{PrintSystemSetting::Kind::Address, std::string(setting), {}};
}

}  // namespace kelvane
