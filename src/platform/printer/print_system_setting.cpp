/*
 * Reads a printer setting as a queue name or a print server's address, and refuses what cannot be
 * either. parsePrintSystemSetting chooses by the scheme at the start: a queue name goes through
 * validQueueName, an IPP address through namesUser and then validAddress, which has separateUri
 * cut it into parts. The address is kept as it was written; here the parts serve only the check.
 */
#include "platform/printer/print_system_setting.h"

#include <cups/http.h>

#include <array>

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
    const std::optional<UriParts> parts = separateUri(std::string(setting));
    if (!parts) return false;
    // A port of 0 or past 65535 is refused by the parser; an empty host or a
    // bare "/" names no printer.
    const std::string_view path = parts->resource;
    return !parts->host.empty() && parts->port > 0 && parts->port <= 65535 && path.size() > 1 &&
           path[0] == '/';
}

}  // namespace

std::optional<UriParts> separateUri(const std::string& uri) {
    std::array<char, 32> scheme{};
    std::array<char, 256> user{};
    std::array<char, 256> host{};
    std::array<char, 1024> resource{};
    int port = 0;
    // Statuses below HTTP_URI_STATUS_OK are errors, among them a part too long for its array;
    // those above are warnings and pass. The user is split off but not handed on in UriParts.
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
