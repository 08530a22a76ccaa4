/*
 * Turns a serial settings text into a checked record, or into nothing when a part is refused. The
 * text is first stripped of blanks and put in upper case, which the later comparisons depend on,
 * then split at commas: the first four entries count by position, the rest are options. Stop bits
 * and the open timeout can depend on other entries, so they are settled after those.
 */
#include "runtime/serial_settings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace kelvane {

namespace {

constexpr int kLongestTimeoutMs = 65535;

// Blanks inside a word or number go too, so "24 00" reads as 2400.
std::string withoutBlanks(std::string_view text) {
    std::string kept;
    for (const char c : text) {
        if (c != ' ' && c != '\t') kept.push_back(c);
    }
    return kept;
}

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

// Gives one entry more than there are commas: "2400,,8" makes three, the second empty, and an
// empty text makes one.
std::vector<std::string> splitAtCommas(std::string_view text) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        // For the last entry comma is npos, and substr cuts the huge count to what is left.
        entries.emplace_back(text.substr(start, comma - start));
        if (comma == std::string_view::npos) return entries;
        start = comma + 1;
    }
}

/// Decimal digits only, at most `limit`; std::nullopt otherwise.
std::optional<int> readNumber(std::string_view digits, int limit) {
    // Six digits are enough for 115200 and keep the value at 999999 or less, so the int cannot
    // overflow. Leading zeros count as digits.
    if (digits.empty() || digits.size() > 6) return std::nullopt;
    int value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > limit) return std::nullopt;
    return value;
}

bool isKnownSpeed(int speed) {
    constexpr std::array kSpeeds = {75,   110,  150,  300,   600,   1200,  1800,
                                    2400, 4800, 9600, 19200, 38400, 57600, 115200};
    return std::find(kSpeeds.begin(), kSpeeds.end(), speed) != kSpeeds.end();
}

std::optional<Parity> readParity(std::string_view entry) {
    if (entry == "N") return Parity::None;
    if (entry == "E") return Parity::Even;
    if (entry == "O") return Parity::Odd;
    if (entry == "M") return Parity::Mark;
    if (entry == "S") return Parity::Space;
    return std::nullopt;
}

/// A timeout option: its keyword, then an optional number (none means 0).
std::optional<int> readTimeout(std::string_view option, std::string_view keyword) {
    // The caller has matched the keyword, so "CS500" leaves "500". A bare "CS" gives 0, while
    // leaving the option out keeps 1000.
    const std::string_view rest = option.substr(keyword.size());
    if (rest.empty()) return 0;
    return readNumber(rest, kLongestTimeoutMs);
}

bool readOption(std::string_view option, SerialSettings& settings, bool& openTimeoutGiven) {
    if (option == "RS") {
        settings.rtsSuppressed = true;
        return true;
    }
    if (option == "BIN") return true;  // binary is the only mode this port has
    if (option.size() < 2) return false;
    const std::string_view keyword = option.substr(0, 2);
    std::optional<int> timeout;
    if (keyword == "CS" || keyword == "DS" || keyword == "CD" || keyword == "OP") {
        timeout = readTimeout(option, keyword);
    }
    // Empty for an unknown keyword as well as for a bad number such as "CSX".
    if (!timeout) return false;
    if (keyword == "CS") settings.ctsTimeoutMs = *timeout;
    if (keyword == "DS") settings.dsrTimeoutMs = *timeout;
    if (keyword == "CD") settings.dcdTimeoutMs = *timeout;
    if (keyword == "OP") {
        settings.openTimeoutMs = *timeout;
        // A flag is needed because "OP0" stores the same 0 as the field's default.
        openTimeoutGiven = true;
    }
    return true;
}

}  // namespace

LineSetup SerialSettings::lineSetup() const {
    LineSetup setup;
    setup.speed = speed;
    setup.parity = parity;
    setup.dataBits = dataBits;
    setup.stopBits = stopBits;
    setup.dtrOn = true;
    setup.rtsOn = !rtsSuppressed;
    return setup;
}

std::optional<SerialSettings> readSerialSettings(std::string_view text) {
    const std::string compact = upper(withoutBlanks(text));
    const auto colon = compact.find(':');
    // Also refuses a text without a colon, and keeps device[3] and the substr(5) below in range.
    if (colon != 4) return std::nullopt;
    SerialSettings settings;
    settings.device = compact.substr(0, 4);
    if (!settings.device.starts_with("COM") || settings.device[3] < '1' ||
        settings.device[3] > '4') {
        return std::nullopt;
    }

    const std::vector<std::string> entries = splitAtCommas(std::string_view(compact).substr(5));
    // Entries past the end read as empty, so a short text keeps the defaults. The views point into
    // entries, which must not change while they are used.
    const auto entry = [&](std::size_t index) -> std::string_view {
        return index < entries.size() ? std::string_view(entries[index]) : std::string_view();
    };
    if (!entry(0).empty()) {
        const auto speed = readNumber(entry(0), 115200);
        if (!speed || !isKnownSpeed(*speed)) return std::nullopt;
        settings.speed = *speed;
    }
    if (!entry(1).empty()) {
        const auto parity = readParity(entry(1));
        if (!parity) return std::nullopt;
        settings.parity = *parity;
    }
    if (!entry(2).empty()) {
        const auto bits = readNumber(entry(2), 8);
        if (!bits || *bits < 5) return std::nullopt;
        settings.dataBits = *bits;
    }
    if (!entry(3).empty()) {
        const auto bits = readNumber(entry(3), 2);
        if (!bits || *bits < 1) return std::nullopt;
        settings.stopBits = *bits;
    } else if (settings.speed <= 110) {
        // Needs the speed read above: with no stop bits entry, 110 gives 2 and 300 keeps 1.
        settings.stopBits = 2;
    }
    bool openTimeoutGiven = false;
    for (std::size_t i = 4; i < entries.size(); ++i) {
        if (!readOption(entries[i], settings, openTimeoutGiven)) return std::nullopt;
    }
    // Comes after the loop because OP may stand before or after DS and CD. A DSR timeout of 1000
    // would give 10000 here.
    if (!openTimeoutGiven) {
        settings.openTimeoutMs = 10 * std::max(settings.dsrTimeoutMs, settings.dcdTimeoutMs);
    }
    // The line is never waited for: a text that asks for DSR or DCD to be
    // waited for at open would be promised something this port does not do.
    if (settings.dsrTimeoutMs != 0 || settings.dcdTimeoutMs != 0) return std::nullopt;
    return settings;
}

}  // namespace kelvane
