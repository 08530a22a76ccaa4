// What a device says of itself as the device list reads it: a USB printer's
// IEEE 1284 device ID and the maker, model and serial number strings of its
// USB descriptors, a keyboard's name and keys, in a record of each kind the list knows. Whatever
// the bytes, a found device's line is one line of three tab-separated fields with no control byte
// in it, and its value is the device node or a stable link.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/discovery/udev_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    kelvane::UdevRecord record;
    const int kind = input.ConsumeIntegralInRange(0, 3);
    record.subsystem = kind == 0 ? "tty" : kind == 1 ? "usbmisc" : kind == 2 ? "printer" : "input";
    record.sysname = kind == 0 ? "ttyUSB0" : kind == 3 ? "event9" : "lp0";
    record.devname = kind == 0   ? "/dev/ttyUSB0"
                     : kind == 1 ? "/dev/usb/lp0"
                     : kind == 2 ? "/dev/lp0"
                                 : "/dev/input/event9";
    record.hasParent = input.ConsumeBool();
    if (input.ConsumeBool()) {
        record.devlinks.push_back((kind == 3 ? "/dev/input/by-id/" : "/dev/serial/by-id/") +
                                  input.ConsumeRandomLengthString(64));
    }
    if (kind == 3) {
        // A keyboard's name and the keys sysfs lists.
        record.inputName = input.ConsumeRandomLengthString(64);
        if (input.ConsumeBool()) record.inputKeys = input.ConsumeRandomLengthString(80);
    }
    if (input.ConsumeBool()) record.uartType = input.ConsumeRandomLengthString(4);
    record.driver = input.ConsumeRandomLengthString(16);
    for (const char* key : {"ID_VENDOR", "ID_MODEL", "ID_SERIAL_SHORT", "ID_VENDOR_FROM_DATABASE",
                            "ID_INPUT", "ID_INPUT_KEYBOARD", "ID_BUS"}) {
        if (input.ConsumeBool())
            record.properties.emplace(key, input.ConsumeRandomLengthString(64));
    }
    record.ieee1284Id = input.ConsumeRemainingBytesAsString();

    const auto device = kelvane::deviceFromUdev(record);
    if (!device) return 0;
    const std::string line = kelvane::deviceLine(*device, "access");
    int tabs = 0;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t') {
            ++tabs;
        } else if (byte < 32 || byte == 127) {
            std::abort();
        }
    }
    if (tabs != 2) std::abort();
    if (device->value != record.devname &&
        (record.devlinks.empty() || device->value != record.devlinks.front())) {
        std::abort();
    }
    return 0;
}
