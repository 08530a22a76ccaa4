#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/discovery/found_device.h"

namespace kelvane {

/// What the udev database and sysfs say of one device node, as sd-device
/// gives it; gathered without opening the device.
struct UdevRecord {
    std::string subsystem;                                       ///< tty, usbmisc, printer, ...
    std::string sysname;                                         ///< ttyUSB0, lp0, ...
    std::string devname;                                         ///< /dev/ttyUSB0
    std::vector<std::string> devlinks;                           ///< /dev/serial/by-id/..., ...
    std::map<std::string, std::string, std::less<>> properties;  ///< ID_VENDOR, ...
    std::string driver;      ///< the driver of the nearest parent that has one
    bool hasParent = false;  ///< false for virtual terminals and ptys
    /// The serial core's port type (sysfs "type"), for ports it drives; "0"
    /// (PORT_UNKNOWN) is a port with no UART behind it.
    std::optional<std::string> uartType;
    /// A USB printer's IEEE 1284 device ID (sysfs "ieee1284_id").
    std::optional<std::string> ieee1284Id;
    /// For an event device: the name its input device gives (sysfs "name"),
    /// and the keys it has (sysfs "capabilities/key", hex words, the lowest last).
    std::optional<std::string> inputName;
    std::optional<std::string> inputKeys;
};

/// The printer or scanner a device node can serve as: serial lines with a
/// parent device (USB adapters, CDC-ACM scanners, ports with a UART) are
/// scanners named by their /dev/serial/by-id/ link where they have one; USB
/// printers (/dev/usb/lp*) and parallel ports' printers (/dev/lp*) are
/// printers; keyboards' event devices (/dev/input/event*) are scanners named by
/// their /dev/input/by-id/ link, those whose name says scanner or barcode
/// ranked first. Anything else: std::nullopt.
std::optional<FoundDevice> deviceFromUdev(const UdevRecord& record);

/// The value of `key` in an IEEE 1284 device ID ("MFG:Acme;MDL:Label 4;"),
/// keys compared without regard to case; std::nullopt when absent or empty.
std::optional<std::string> ieee1284Field(std::string_view id, std::string_view key);

}  // namespace kelvane
