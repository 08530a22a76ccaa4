#pragma once

#include <string>
#include <vector>

namespace kelvane {

/// What a found device can serve as.
enum class DeviceRole { Printer, Scanner };

/// A device that can serve as the printer or the scanner: the value exactly as
/// --printer or --scanner takes it, and what it is in words.
struct FoundDevice {
    std::string value;
    DeviceRole role = DeviceRole::Printer;
    /// Maker, model, serial number, driver, ...: each a short phrase.
    std::vector<std::string> words;
    /// The device file whose permissions decide whether the program's user may
    /// open it; empty for a printer of the print system.
    std::string deviceFile;
    /// The program only reads it (a keyboard's event device).
    bool readOnly = false;
    /// The order among the devices of its role, lowest first: a keyboard
    /// that says it is a scanner -1, the serial lines 0, other keyboards 1.
    int rank = 0;
};

/// One line of `kelvane --list-devices`: the value, a tab, "printer" or
/// "scanner", a tab, the words and then `access`, separated by ", ". Bytes
/// that came from a device (a USB descriptor, a printer's device ID) are
/// written as \xNN where they are control bytes, so no line can act on a
/// terminal or split into two.
std::string deviceLine(const FoundDevice& device, const std::string& access);

}  // namespace kelvane
