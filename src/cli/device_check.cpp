#include "cli/device_check.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "app/scanner_mode.h"
#include "devices/printer_port.h"
#include "devices/program_end_requests.h"
#include "interfaces/event_log.h"
#include "interfaces/termination_request.h"
#include "platform/printer/printer_factory.h"
#include "platform/serial/serial_factory.h"
#include "platform/system/printable_text.h"
#include "platform/system/signal_hub.h"
#include "runtime/runtime_errors.h"
#include "runtime/serial_settings.h"

namespace kelvane {

namespace {

// The check only proves that the line opens: whatever the scanner sends meanwhile
// is dropped, as the port discards what was waiting when a run opens it.
class DiscardingSink : public ReceiveSink {
  public:
    void received(std::uint8_t, LineErrors) override {}
    void lineError(LineErrors) override {}
    void lineGone() override {}
    void wake() override {}
};

// The check's line, with the words from outside written by `shown`.
std::string checkLine(std::string_view device, const std::string& setting, int number,
                      const std::string& reason, std::string (*shown)(std::string_view)) {
    std::string line = std::string(device) + ' ' + shown(setting) + ": ";
    if (number == 0) {
        // A printer that reports its state says it even when all is well.
        line += "ok";
        if (!reason.empty()) line += " (" + shown(reason) + ')';
    } else {
        line += errorMessage(number);
        // The line names the device already; a reason that starts with it
        // says it once.
        std::string_view why = reason;
        const std::string named = setting + ": ";
        if (why.starts_with(named)) why.remove_prefix(named.size());
        if (!why.empty()) line += " (" + shown(why) + ')';
    }
    return line;
}

void report(std::ostream& out, EventLog& log, std::string_view device, const std::string& setting,
            int number, const std::string& reason, int systemError) {
    out << checkLine(device, setting, number, reason, printableText) << '\n' << std::flush;
    log.deviceChecked(CheckEvent{
        device, setting, number, number == 0 ? std::string() : std::string(errorMessage(number)),
        reason, checkLine(device, setting, number, reason, escapedText), systemError});
}

// Closes a device on every way out of the check, a termination request included.
template <typename Device>
struct CloseOnExit {
    Device& device;
    ~CloseOnExit() { device.close(); }
};

int checkPrinter(const std::string& setting, std::ostream& out, EventLog& log, SignalHub& signals) {
    const auto printer = makePrinterDevice(setting, signals, signals.wakeFd());
    const CloseOnExit<PrinterDevice> closer{*printer};
    const PrinterResult result = printer->check();
    const int number = errorNumberFor(result.condition);
    report(out, log, "printer", setting, number, result.reason, result.systemError);
    return number;
}

int checkScanner(const std::string& setting, std::ostream& out, EventLog& log, SignalHub& signals) {
    // The receiver thread feeds the sink until the line is closed: the sink
    // must outlive the closer, so it is made first.
    DiscardingSink sink;
    const auto line = makeSerialLine(setting, signals);
    const CloseOnExit<SerialLine> closer{*line};
    // The line set up from the scanner mode's own settings text.
    const auto settings = readSerialSettings(kScannerSettings);
    const SerialResult result = line->open(settings ? settings->lineSetup() : LineSetup{}, sink);
    const int number = result.ok() ? 0 : error::kDeviceUnavailable;
    report(out, log, "scanner", setting, number, result.reason, result.systemError);
    return number;
}

}  // namespace

int runDeviceCheck(const Settings& settings, std::ostream& out, EventLog& log, SignalHub& signals) {
    const int printerNumber = checkPrinter(settings.printer, out, log, signals);
    const int scannerNumber = checkScanner(settings.scanner, out, log, signals);
    return printerNumber != 0 ? printerNumber : scannerNumber;
}

int runDeviceCheck(const Settings& settings, std::ostream& out, EventLog& log) {
    SignalHub signals;
    try {
        return runDeviceCheck(settings, out, log, signals);
    } catch (const TerminationRequest& request) {
        // Interrupted while a device was being opened (a slow connect): the
        // device is closed again, and the status says which signal ended it.
        return request.exitStatus;
    }
}

}  // namespace kelvane
