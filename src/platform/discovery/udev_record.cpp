/*
 * Turns the udev and sysfs facts of one device node into a device that can be offered as printer
 * or scanner, or into nothing. The entry point picks a builder by subsystem and, for printers, by
 * the node's name. The builder chooses the value to offer, then appends its descriptive words in
 * the order they will be shown. All of it works on the record alone, with no state kept between
 * calls and no device opened, so a result depends only on the record's contents.
 */
#include "platform/discovery/udev_record.h"

#include <algorithm>
#include <cctype>

namespace kelvane {

namespace {

constexpr std::string_view kStableSerialLinks = "/dev/serial/by-id/";
constexpr std::string_view kStableInputLinks = "/dev/input/by-id/";
constexpr std::string_view kKeyboardLinkEnd = "-event-kbd";

// An absent property and an empty one both come back as an empty string, so callers need only one
// test.
std::string property(const UdevRecord& record, std::string_view key) {
    const auto found = record.properties.find(key);
    return found == record.properties.end() ? std::string() : found->second;
}

// udev writes blanks of USB descriptors as underscores in ID_VENDOR and
// ID_MODEL; the hardware database's names are the makers' own spelling.
std::string named(const UdevRecord& record, std::string_view fromDatabase, std::string_view plain) {
    std::string name = property(record, fromDatabase);
    if (name.empty()) {
        name = property(record, plain);
        // Only the fallback is rewritten, so Label_4 becomes Label 4, while an underscore in a
        // database name stays.
        std::replace(name.begin(), name.end(), '_', ' ');
    }
    return name;
}

void addMakerAndModel(std::vector<std::string>& words, std::string maker, std::string model) {
    if (!maker.empty() && !model.empty()) {
        words.push_back(maker + " " + model);
    } else if (!maker.empty() || !model.empty()) {
        // At most one of the two is non-empty here, so joining them gives that one without a stray
        // blank.
        words.push_back(maker + model);
    }
}

void addSerialAndDriver(std::vector<std::string>& words, const UdevRecord& record,
                        const std::string& serial) {
    if (!serial.empty()) words.push_back("serial number " + serial);
    std::string driver = record.driver.empty() ? property(record, "ID_USB_DRIVER") : record.driver;
    if (!driver.empty()) words.push_back("driver " + driver);
}

bool equalNoCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // The casts matter: std::tolower is undefined for negative values, which bytes above 0x7F
        // give where char is signed.
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    // Text that is empty or all blanks ends here; substr would throw if given npos as its start.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

std::optional<FoundDevice> serialLine(const UdevRecord& record) {
    // Virtual terminals, ptys and the console have no device behind them; a
    // serial core port whose type is unknown has no UART.
    if (!record.hasParent) return std::nullopt;
    // Only a port that reports a type is judged by it; a line without that attribute goes on.
    if (record.uartType && (record.uartType->empty() || *record.uartType == "0")) {
        return std::nullopt;
    }
    FoundDevice device;
    device.role = DeviceRole::Scanner;
    device.deviceFile = record.devname;
    device.value = record.devname;
    for (const std::string& link : record.devlinks) {
        // A bare prefix with no name after it is not taken. The first match wins, so the order of
        // devlinks decides between several links.
        if (link.starts_with(kStableSerialLinks) && link.size() > kStableSerialLinks.size()) {
            device.value = link;
            break;
        }
    }
    addMakerAndModel(device.words, named(record, "ID_VENDOR_FROM_DATABASE", "ID_VENDOR"),
                     named(record, "ID_MODEL_FROM_DATABASE", "ID_MODEL"));
    if (record.uartType) device.words.push_back("serial port with a UART");
    addSerialAndDriver(device.words, record, property(record, "ID_SERIAL_SHORT"));
    // When a link became the value, the plain node name is still shown among the words.
    if (device.value != record.devname) device.words.push_back(record.devname);
    return device;
}

bool containsNoCase(std::string_view text, std::string_view word) {
    // Adding on the left avoids the unsigned wrap that text.size() - word.size() would give for a
    // word longer than the text.
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
        if (equalNoCase(text.substr(at, word.size()), word)) return true;
    }
    return false;
}

// udev's own rule (input_id): a keyboard has the keys Esc to S, the first 31
// key codes. Where udev has not looked at the device (a container), the same
// rule on the keys sysfs lists.
bool isKeyboard(const UdevRecord& record) {
    // The presence of ID_INPUT shows that udev has classified the device. Its verdict is then
    // final: a missing ID_INPUT_KEYBOARD means no, and the key bitmap is not consulted.
    if (record.properties.contains("ID_INPUT")) return property(record, "ID_INPUT_KEYBOARD") == "1";
    if (!record.inputKeys) return false;
    const std::string_view keys = *record.inputKeys;
    // With a single word there is no blank: npos + 1 wraps to 0 and the whole string is taken.
    const std::string_view lowest = keys.substr(keys.find_last_of(' ') + 1);
    unsigned long long bits = 0;
    for (const char c : lowest) {
        const int digit = std::isxdigit(static_cast<unsigned char>(c)) == 0 ? -1
                          : std::isdigit(static_cast<unsigned char>(c)) != 0
                              ? c - '0'
                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (digit < 0) return false;
        bits = bits << 4 | static_cast<unsigned long long>(digit);
    }
    // Bits 1 to 31, one for each key code; bit 0 is left out because code 0 is no key. "3
    // fffffffffffffffe" passes on its last word, while "1f0000 0 0 0 0" ends in 0 and fails.
    constexpr unsigned long long kEscToS = 0xFFFFFFFE;
    return (bits & kEscToS) == kEscToS;
}

std::optional<FoundDevice> keyboardScanner(const UdevRecord& record) {
    // The input subsystem has other nodes too, such as mouse0, which do not deliver key events in
    // this form.
    if (!record.sysname.starts_with("event") || !isKeyboard(record)) return std::nullopt;
    FoundDevice device;
    device.role = DeviceRole::Scanner;
    device.deviceFile = record.devname;
    device.readOnly = true;
    device.value = record.devname;
    // The keyboard's own link first: a scanner's other interfaces (a mouse, a
    // consumer control) have links of their own.
    for (const bool keyboardLink : {true, false}) {
        for (const std::string& link : record.devlinks) {
            // The comparison with devname holds only until a link is taken, so the first match
            // stays and the second pass matters only when no link ends in -event-kbd.
            if (link.starts_with(kStableInputLinks) && device.value == record.devname &&
                (!keyboardLink || link.ends_with(kKeyboardLinkEnd))) {
                device.value = link;
            }
        }
    }
    const std::string name = record.inputName.value_or("");
    if (!name.empty()) device.words.push_back(name);
    const std::string bus = property(record, "ID_BUS");
    device.words.push_back(bus == "usb"         ? "USB keyboard"
                           : bus == "bluetooth" ? "Bluetooth keyboard"
                                                : "keyboard");
    addSerialAndDriver(device.words, record, property(record, "ID_SERIAL_SHORT"));
    if (device.value != record.devname) device.words.push_back(record.devname);
    const std::string model = named(record, "ID_MODEL_FROM_DATABASE", "ID_MODEL");
    const bool saysScanner = containsNoCase(name, "scanner") || containsNoCase(name, "barcode") ||
                             containsNoCase(model, "scanner") || containsNoCase(model, "barcode");
    device.rank = saysScanner ? -1 : 1;
    return device;
}

std::optional<FoundDevice> usbPrinter(const UdevRecord& record) {
    FoundDevice device;
    device.role = DeviceRole::Printer;
    device.value = record.devname;
    device.deviceFile = record.devname;
    // Without a device ID this is empty, every field lookup below fails, and the udev properties
    // supply the words.
    const std::string id = record.ieee1284Id.value_or("");
    const auto maker = ieee1284Field(id, "MFG").value_or(
        ieee1284Field(id, "MANUFACTURER")
            .value_or(named(record, "ID_VENDOR_FROM_DATABASE", "ID_VENDOR")));
    const auto model = ieee1284Field(id, "MDL").value_or(
        ieee1284Field(id, "MODEL").value_or(named(record, "ID_MODEL_FROM_DATABASE", "ID_MODEL")));
    addMakerAndModel(device.words, maker, model);
    device.words.push_back("USB printer");
    // The printer's own ID is preferred, under either spelling of the key, before udev's serial
    // number.
    const std::string serial = ieee1284Field(id, "SN").value_or(
        ieee1284Field(id, "SERN").value_or(property(record, "ID_SERIAL_SHORT")));
    addSerialAndDriver(device.words, record, serial);
    return device;
}

std::optional<FoundDevice> parallelPrinter(const UdevRecord& record) {
    // The lp driver makes lp0 for each parallel port it drives.
    if (!record.hasParent) return std::nullopt;
    FoundDevice device;
    device.role = DeviceRole::Printer;
    device.value = record.devname;
    device.deviceFile = record.devname;
    device.words.push_back("parallel port printer");
    if (!record.driver.empty()) device.words.push_back("driver " + record.driver);
    return device;
}

}  // namespace

// Walks the fields from left to right. For "MFG:Acme;MDL:Label 4;" and the key mdl, the first
// field does not match and is cut off with its semicolon; the second gives "Label 4".
std::optional<std::string> ieee1284Field(std::string_view id, std::string_view key) {
    while (!id.empty()) {
        const auto end = id.find(';');
        const std::string_view field = id.substr(0, end);
        const auto colon = field.find(':');
        if (colon != std::string_view::npos && equalNoCase(trimmed(field.substr(0, colon)), key)) {
            // Only the first colon separates key from value, so a value may contain colons itself.
            std::string value = trimmed(field.substr(colon + 1));
            // An empty value does not end the search: a later field with the same key can still
            // supply one.
            if (!value.empty()) return value;
        }
        // This must come before the cut: npos + 1 is 0, so nothing would be removed and the loop
        // would not end.
        if (end == std::string_view::npos) break;
        id.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::optional<FoundDevice> deviceFromUdev(const UdevRecord& record) {
    // A record without a device node has an empty devname and is dropped here, so the builders can
    // use devname as a value.
    if (!record.devname.starts_with("/dev/")) return std::nullopt;
    if (record.subsystem == "tty") return serialLine(record);
    if (record.subsystem == "usbmisc" && record.sysname.starts_with("lp"))
        return usbPrinter(record);
    if (record.subsystem == "printer" && record.sysname.starts_with("lp")) {
        return parallelPrinter(record);
    }
    if (record.subsystem == "input") return keyboardScanner(record);
    return std::nullopt;
}

}  // namespace kelvane
