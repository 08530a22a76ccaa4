#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

/// The XKB names a scanner's keys are read with. Empty fields take
/// libxkbcommon's built-in defaults (pc105, no variant, no options), never
/// the XKB_DEFAULT_* environment.
struct KeyboardLayout {
    std::string model;
    std::string layout = "us";
    std::string variant;
    std::string options;
    /// Where the names came from, for a failure's words.
    std::string source = "the default layout";
};

/// The station's keyboard file, where Debian's console-setup and the desktop
/// keep the layout.
inline constexpr std::string_view kStationKeyboardFile = "/etc/default/keyboard";

/// A KELVANE_SCANNER_LAYOUT value: LAYOUT or LAYOUT:VARIANT ("de",
/// "de:nodeadkeys"), names of letters, digits, '_' and '-'. std::nullopt
/// for anything else.
std::optional<KeyboardLayout> layoutFromSetting(std::string_view value);

/// The layout of a /etc/default/keyboard text: its XKBMODEL, XKBLAYOUT,
/// XKBVARIANT and XKBOPTIONS assignments (quoted or not; the file is read,
/// never run). Of a list of layouts ("us,ru") the first and its variant, the
/// one a keyboard types with before any group switch. "us" where it names no
/// layout. A name with other characters than those of XKB names gives
/// std::nullopt.
std::optional<KeyboardLayout> layoutFromKeyboardFile(std::string_view text);

/// The layout a scanner's keys are read with: KELVANE_SCANNER_LAYOUT where it
/// is set (`setting`), else the station's keyboard file, else "us". A bad
/// setting or an unreadable file or a bad name in it gives std::nullopt and
/// the words in `failure`.
std::optional<KeyboardLayout> scannerLayout(const std::optional<std::string>& setting,
                                            const std::string& keyboardFile, std::string& failure);

}  // namespace kelvane
