/*
 * Finds the XKB names for a scanner's keys, from the setting where it is not empty, otherwise from
 * the keyboard file. Names are checked here by their characters alone; whether xkb-data has them
 * shows when the keymap is made. A bad setting is a failure, and the file is not tried in its
 * place.
 */
#include "platform/hid_scanner/keyboard_layout.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/system/printable_text.h"

namespace kelvane {

namespace {

// isalnum is undefined for negative values, which bytes above 127 are where char is signed, hence
// the cast.
bool nameCharacter(char c, std::string_view extra) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' ||
           extra.find(c) != std::string_view::npos;
}

// XKB names are file and section names of xkb-data; nothing else is passed on.
bool isName(std::string_view name, std::string_view extra = {}) {
    // An empty name passes, since model, variant and options may be left out; a caller that needs
    // a name tests for that itself.
    for (const char c : name) {
        if (!nameCharacter(c, extra)) return false;
    }
    return true;
}

// CR counts as a blank, so a file with CR LF line ends reads the same. The result is a view into
// the caller's text.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The value of a shell assignment as a plain file states it: "x", 'x' or x.
std::string assignedValue(std::string_view value) {
    value = trimmed(value);
    // The size test keeps a lone quote from counting as both opening and closing. A value quoted
    // from end to end keeps a # inside it, while an unquoted one is cut: de # desk gives de.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    } else if (const auto comment = value.find(" #"); comment != std::string_view::npos) {
        value = trimmed(value.substr(0, comment));
    }
    return std::string(value);
}

// Without a comma, find gives npos and the whole list is the name. The variants ",phonetic" give
// an empty first one, so "us,ru" with them is plain us.
std::string firstOfList(const std::string& list) { return list.substr(0, list.find(',')); }

}  // namespace

std::optional<KeyboardLayout> layoutFromSetting(std::string_view value) {
    const auto colon = value.find(':');
    const std::string_view layout = value.substr(0, colon);
    const std::string_view variant =
        colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
    if (layout.empty() || !isName(layout) || !isName(variant)) return std::nullopt;
    // "de:" is refused where "de" is accepted. In "de:a:b" the second colon falls into the variant
    // and fails the name check above.
    if (colon != std::string_view::npos && variant.empty()) return std::nullopt;
    KeyboardLayout named;
    named.layout = std::string(layout);
    named.variant = std::string(variant);
    named.source = "KELVANE_SCANNER_LAYOUT";
    return named;
}

std::optional<KeyboardLayout> layoutFromKeyboardFile(std::string_view text) {
    KeyboardLayout found;
    found.source = std::string(kStationKeyboardFile);
    std::string layouts;
    std::string variants;
    std::istringstream lines{std::string(text)};
    // A later assignment of the same key replaces the earlier one, as it would in a shell.
    for (std::string line; std::getline(lines, line);) {
        std::string_view assignment = trimmed(line);
        if (assignment.starts_with("export ")) assignment = trimmed(assignment.substr(7));
        const auto equals = assignment.find('=');
        if (assignment.starts_with('#') || equals == std::string_view::npos) continue;
        const std::string_view key = assignment.substr(0, equals);
        const std::string value = assignedValue(assignment.substr(equals + 1));
        if (key == "XKBMODEL") found.model = value;
        if (key == "XKBLAYOUT") layouts = value;
        if (key == "XKBVARIANT") variants = value;
        if (key == "XKBOPTIONS") found.options = value;
    }
    // The lists are checked whole before their first names are taken, so a bad second layout
    // refuses the file too. Options also need the colon, as in ctrl:nocaps.
    if (!isName(found.model) || !isName(layouts, ",") || !isName(variants, ",") ||
        !isName(found.options, ":,")) {
        return std::nullopt;
    }
    found.layout = firstOfList(layouts);
    found.variant = firstOfList(variants);
    // The variant goes too, since it was not meant for the us that steps in.
    if (found.layout.empty()) {
        found.layout = "us";
        found.variant.clear();
    }
    return found;
}

std::optional<KeyboardLayout> scannerLayout(const std::optional<std::string>& setting,
                                            const std::string& keyboardFile, std::string& failure) {
    if (setting && !setting->empty()) {
        std::optional<KeyboardLayout> named = layoutFromSetting(*setting);
        if (!named) {
            failure = "KELVANE_SCANNER_LAYOUT '" + printableText(*setting) +
                      "' is no layout (LAYOUT or LAYOUT:VARIANT, such as de:nodeadkeys)";
        }
        return named;
    }
    std::ifstream file(keyboardFile);
    if (!file) {
        // Only a file that does not exist means the default layout; one that cannot be opened for
        // another reason is a failure, so that a wrong layout is not used unnoticed.
        if (errno == ENOENT) return KeyboardLayout{};
        failure = keyboardFile + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    std::optional<KeyboardLayout> station = layoutFromKeyboardFile(text.str());
    if (!station) {
        failure = keyboardFile + ": a keyboard name that is no XKB name";
        return std::nullopt;
    }
    // The parser filled in the standard path; the path really read replaces it, so that a later
    // keymap failure names the right file.
    station->source = keyboardFile;
    return station;
}

}  // namespace kelvane
