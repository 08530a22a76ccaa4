#include "cli/device_list.h"

#include <cups/cups.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "interfaces/termination_request.h"
#include "platform/discovery/device_access.h"
#include "platform/discovery/print_system_devices.h"
#include "platform/discovery/udev_devices.h"
#include "platform/printer/print_server_reach.h"
#include "platform/system/printable_text.h"
#include "platform/system/signal_hub.h"

namespace kelvane {

namespace {

using namespace std::chrono_literals;

/// A print server that takes no connection within this is not answering.
constexpr auto kServerConnectTime = 5000ms;
/// A print server that took the connection must answer within this: the
/// whole listing ends within about five seconds however the server behaves.
constexpr auto kServerAnswerTime = 3000ms;
/// How long DNS-SD is given to find network printers, and each to resolve.
constexpr auto kSearchTime = 2000ms;

struct Listed {
    FoundDevice device;
    std::string access;
};

}  // namespace

int runDeviceList(std::ostream& out, std::ostream& err) {
    std::vector<Listed> listed;
    std::string failure;
    for (const UdevRecord& record : udevDevices(failure)) {
        std::optional<FoundDevice> device = deviceFromUdev(record);
        if (device && deviceFilePresent(device->deviceFile)) {
            const std::string access = deviceAccessWords(device->deviceFile);
            listed.push_back({std::move(*device), access});
        }
    }
    if (!failure.empty()) err << "kelvane: the device database: " << printableText(failure) << '\n';
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        if (a.device.role != b.device.role) return a.device.role == DeviceRole::Printer;
        return a.device.value < b.device.value;
    });

    std::optional<std::string> unreachable;
    {
        // The probe's lookup and connect serve signals; libcups's waits after
        // it do not, so the default dispositions are back for them.
        SignalHub signals;
        try {
            unreachable = printServerUnreachable(cupsServer(), ippPort(), kServerConnectTime,
                                                 signals.wakeFd(), signals);
        } catch (const TerminationRequest& request) {
            return request.exitStatus;
        }
    }
    std::vector<FoundDevice> printSystem;
    if (unreachable) {
        err << "kelvane: print server " << printableText(machinePrintServerName()) << ": "
            << printableText(*unreachable) << '\n';
    } else {
        PrintSystemListing listing = printSystemDevices(kSearchTime, kServerAnswerTime);
        if (!listing.failure.empty()) {
            err << "kelvane: print server " << printableText(machinePrintServerName()) << ": "
                << printableText(listing.failure) << '\n';
        }
        printSystem = std::move(listing.devices);
    }

    // The printers first: the machine's own, then the print system's; then
    // the serial lines.
    for (const Listed& entry : listed) {
        if (entry.device.role == DeviceRole::Printer) {
            out << deviceLine(entry.device, entry.access) << '\n';
        }
    }
    for (const FoundDevice& device : printSystem) {
        out << deviceLine(device, "jobs go through the print system") << '\n';
    }
    for (const Listed& entry : listed) {
        if (entry.device.role == DeviceRole::Scanner) {
            out << deviceLine(entry.device, entry.access) << '\n';
        }
    }
    out.flush();
    return 0;
}

}  // namespace kelvane
