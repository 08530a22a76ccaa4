/*
 * Copies the test's own environment into a map without the dropped names, then lays the fixed
 * defaults and the caller's additions over it. The map keeps one value for each name, so the later
 * assignment wins, and the result comes out sorted by name.
 */
#include "e2e/child_environment.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <string_view>

extern char** environ;

namespace kelvane::e2e {
namespace {

bool inheritedSettingDropped(std::string_view name) {
    static constexpr std::string_view dropped[] = {"TERM",       "LANG",    "LANGUAGE", "TZ",
                                                   "LD_PRELOAD", "COLUMNS", "LINES"};
    // These names must match in full, while the prefixes below take whole families, such as LC_ALL
    // or FAKETIME_NO_CACHE.
    if (std::find(std::begin(dropped), std::end(dropped), name) != std::end(dropped)) return true;
    return name.starts_with("KELVANE_") || name.starts_with("LC_") || name.starts_with("FAKETIME");
}

}  // namespace

std::vector<std::string> buildEnvironment(const ProcessOptions& options) {
    std::map<std::string, std::string> values;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // The split is at the first equals sign: "A=b=c" gives the name A and the value "b=c".
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string name(text.substr(0, equals));
        if (!inheritedSettingDropped(name)) values[name] = std::string(text.substr(equals + 1));
    }
    values["TERM"] = "xterm-256color";
    values["LANG"] = "C.UTF-8";
    for (const auto& [name, value] : options.environment) values[name] = value;
    std::vector<std::string> out;
    for (const auto& [name, value] : values) out.push_back(name + "=" + value);
    return out;
}

}  // namespace kelvane::e2e
