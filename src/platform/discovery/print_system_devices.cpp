#include "platform/discovery/print_system_devices.h"

#include <cups/cups.h>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/printer/print_system_setting.h"

namespace kelvane {

namespace {

using Clock = std::chrono::steady_clock;

// Run from an administrator's shell or a package's configuration: libcups must
// never ask for a password. A server that wants one refuses the request.
const char* noPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

std::string option(const cups_dest_t* dest, const char* name) {
    const char* value = cupsGetOption(name, dest->num_options, dest->options);
    return value == nullptr ? std::string() : value;
}

std::string stateWords(const cups_dest_t* dest) {
    const std::string state = option(dest, "printer-state");
    if (state == "3") return "idle";
    if (state == "4") return "printing";
    if (state == "5") return "stopped";
    return "state unknown";
}

struct Found {
    std::vector<FoundDevice> queues;
    /// Printers that DNS-SD found, by their service names; resolved afterwards.
    int networkCount = 0;
    cups_dest_t* network = nullptr;
    ~Found() { cupsFreeDests(networkCount, network); }
};

FoundDevice queueOf(const cups_dest_t* dest) {
    FoundDevice device;
    device.role = DeviceRole::Printer;
    device.value = std::string(kQueueScheme) + dest->name;
    // A queue made without a description has its name as one.
    if (const std::string info = option(dest, "printer-info");
        !info.empty() && info != dest->name) {
        device.words.push_back(info);
    }
    if (const std::string model = option(dest, "printer-make-and-model"); !model.empty()) {
        device.words.push_back(model);
    }
    device.words.push_back("queue of the print server");
    device.words.push_back(stateWords(dest));
    device.words.push_back(option(dest, "printer-is-accepting-jobs") == "false" ? "rejecting jobs"
                                                                                : "accepting jobs");
    return device;
}

// A printer that DNS-SD found, once libcups has resolved its service name to
// the printer's address.
std::optional<FoundDevice> networkPrinterOf(const cups_dest_t* dest) {
    FoundDevice device;
    device.role = DeviceRole::Printer;
    device.value = option(dest, "device-uri");
    if (!device.value.starts_with(kIppScheme) && !device.value.starts_with(kIppsScheme)) {
        return std::nullopt;
    }
    if (device.value.find("._tcp") != std::string::npos) return std::nullopt;
    if (!parsePrintSystemSetting(device.value)) return std::nullopt;
    const std::string info = option(dest, "printer-info");
    device.words.push_back(info.empty() ? std::string(dest->name) : info);
    if (const std::string model = option(dest, "printer-make-and-model"); !model.empty()) {
        device.words.push_back(model);
    }
    device.words.push_back("IPP Everywhere printer found by DNS-SD");
    return device;
}

// Set by the wait's callback when the server let the answer time pass.
int giveUp(http_t*, void* timedOut) {
    *static_cast<bool*>(timedOut) = true;
    return 0;
}

// libcups waits for the print server's answer with no bound of its own
// (minutes, retried): a server that accepts and stays silent would hold the
// listing that long. One small request of our own, bounded, asks first
// whether it answers at all.
std::optional<std::string> serverSilence(std::chrono::milliseconds answerTime) {
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                static_cast<int>(answerTime.count()), nullptr);
    // A server that takes no connection is said by the listing itself.
    if (http == nullptr) return std::nullopt;
    bool timedOut = false;
    httpSetTimeout(http, std::chrono::duration<double>(answerTime).count(), giveUp, &timedOut);
    ipp_t* answer = cupsDoRequest(http, ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/");
    ippDelete(answer);
    httpClose(http);
    if (answer != nullptr || !timedOut) return std::nullopt;
    return "did not answer within " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(answerTime).count()) +
           " s";
}

int takeDestination(void* data, unsigned flags, cups_dest_t* dest) {
    auto& found = *static_cast<Found*>(data);
    if ((flags & CUPS_DEST_FLAGS_REMOVED) != 0 || dest == nullptr || dest->instance != nullptr) {
        return 1;
    }
    // A queue of the server says where it takes jobs; a printer that DNS-SD
    // found has only its service's address.
    if (!option(dest, "printer-uri-supported").empty()) {
        FoundDevice queue = queueOf(dest);
        if (parsePrintSystemSetting(queue.value)) found.queues.push_back(std::move(queue));
    } else if (!option(dest, "device-uri").empty()) {
        found.networkCount = cupsCopyDest(dest, found.networkCount, &found.network);
    }
    return 1;
}

}  // namespace

PrintSystemListing printSystemDevices(std::chrono::milliseconds searchTime,
                                      std::chrono::milliseconds answerTime) {
    cupsSetPasswordCB2(noPassword, nullptr);
    PrintSystemListing listing;
    if (std::optional<std::string> silence = serverSilence(answerTime)) {
        listing.failure = std::move(*silence);
        return listing;
    }
    Found found;
    const int listed = cupsEnumDests(CUPS_DEST_FLAGS_NONE, static_cast<int>(searchTime.count()),
                                     nullptr, 0, 0, takeDestination, &found);
    if (listed == 0 && cupsLastError() >= IPP_STATUS_REDIRECTION_OTHER_SITE) {
        listing.failure = cupsLastErrorString();
    }
    listing.devices = std::move(found.queues);
    // libcups resolves a service name while it connects to the printer; the
    // connection is closed again with nothing sent.
    for (int i = 0; i < found.networkCount; ++i) {
        cups_dest_t* dest = &found.network[i];
        std::array<char, 1024> resource{};
        http_t* http =
            cupsConnectDest(dest, CUPS_DEST_FLAGS_DEVICE, static_cast<int>(searchTime.count()),
                            nullptr, resource.data(), resource.size(), nullptr, nullptr);
        if (http == nullptr) continue;
        httpClose(http);
        if (std::optional<FoundDevice> printer = networkPrinterOf(dest)) {
            listing.devices.push_back(std::move(*printer));
        }
    }
    return listing;
}

}  // namespace kelvane
