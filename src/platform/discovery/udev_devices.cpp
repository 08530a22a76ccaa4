#include "platform/discovery/udev_devices.h"

#include <systemd/sd-device.h>

#include <algorithm>
#include <cstring>

namespace kelvane {

namespace {

struct EnumeratorRef {
    sd_device_enumerator* enumerator = nullptr;
    ~EnumeratorRef() { sd_device_enumerator_unref(enumerator); }
};

std::string text(const char* value) { return value == nullptr ? std::string() : value; }

std::optional<std::string> sysattr(sd_device* device, const char* name) {
    const char* value = nullptr;
    if (sd_device_get_sysattr_value(device, name, &value) < 0 || value == nullptr) {
        return std::nullopt;
    }
    std::string result = value;
    while (!result.empty() && (result.back() == '\n' || result.back() == ' ')) result.pop_back();
    return result;
}

UdevRecord recordOf(sd_device* device) {
    UdevRecord record;
    const char* value = nullptr;
    if (sd_device_get_subsystem(device, &value) >= 0) record.subsystem = text(value);
    if (sd_device_get_sysname(device, &value) >= 0) record.sysname = text(value);
    if (sd_device_get_devname(device, &value) >= 0) record.devname = text(value);
    for (const char* link = sd_device_get_devlink_first(device); link != nullptr;
         link = sd_device_get_devlink_next(device)) {
        record.devlinks.emplace_back(link);
    }
    for (const char* key = sd_device_get_property_first(device, &value); key != nullptr;
         key = sd_device_get_property_next(device, &value)) {
        record.properties.emplace(key, text(value));
    }
    sd_device* parent = nullptr;
    record.hasParent = sd_device_get_parent(device, &parent) >= 0 && parent != nullptr;
    for (sd_device* up = parent; up != nullptr;) {
        if (sd_device_get_driver(up, &value) >= 0 && value != nullptr) {
            record.driver = value;
            break;
        }
        if (sd_device_get_parent(up, &up) < 0) break;
    }
    if (record.subsystem == "tty") {
        // Ports of the serial core (ttyS, ttyAMA, ...) say what UART they have.
        record.uartType = sysattr(device, "type");
    }
    if (record.subsystem == "input" && parent != nullptr) {
        // The event device's parent is the input device that names it.
        record.inputName = sysattr(parent, "name");
        record.inputKeys = sysattr(parent, "capabilities/key");
    }
    if (record.subsystem == "usbmisc" && parent != nullptr) {
        // The usblp driver keeps the printer's device ID on its interface.
        record.ieee1284Id = sysattr(parent, "ieee1284_id");
    }
    // In a fixed order: a device with two stable links is named the same way
    // each time.
    std::sort(record.devlinks.begin(), record.devlinks.end());
    return record;
}

}  // namespace

std::vector<UdevRecord> udevDevices(std::string& failure) {
    std::vector<UdevRecord> records;
    EnumeratorRef ref;
    int error = sd_device_enumerator_new(&ref.enumerator);
    // Without udev (a container) no device is marked as set up by it; sysfs
    // still says what is there.
    if (error >= 0) error = sd_device_enumerator_allow_uninitialized(ref.enumerator);
    for (const char* subsystem : {"tty", "usbmisc", "printer", "input"}) {
        if (error >= 0)
            error = sd_device_enumerator_add_match_subsystem(ref.enumerator, subsystem, 1);
    }
    if (error < 0) {
        failure = std::strerror(-error);
        return records;
    }
    for (sd_device* device = sd_device_enumerator_get_device_first(ref.enumerator);
         device != nullptr; device = sd_device_enumerator_get_device_next(ref.enumerator)) {
        records.push_back(recordOf(device));
    }
    return records;
}

}  // namespace kelvane
