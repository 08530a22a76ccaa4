/*
 * Joins a device's value, role and phrases into one tab-separated line; each phrase brings its own
 * trailing comma, so the access text follows directly.
 */
#include "platform/discovery/found_device.h"

#include "platform/system/printable_text.h"

namespace kelvane {

std::string deviceLine(const FoundDevice& device, const std::string& access) {
    std::string line = printableText(device.value);
    line += device.role == DeviceRole::Printer ? "\tprinter\t" : "\tscanner\t";
    for (const std::string& word : device.words) {
        line += printableText(word);
        line += ", ";
    }
    line += printableText(access);
    return line;
}

}  // namespace kelvane
