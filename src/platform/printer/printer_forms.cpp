#include "platform/printer/printer_forms.h"

#include <array>
#include <vector>

#include "platform/printer/print_system_setting.h"
#include "platform/printer/printer_char_device.h"
#include "platform/printer/printer_print_system.h"
#include "platform/printer/printer_socket.h"
#include "platform/system/socket_setting.h"

namespace kelvane {

namespace {

template <typename Device>
std::unique_ptr<PrinterDevice> make(const std::string& setting, SignalService& signalService,
                                    int wakeFd, EventLog* /*log*/) {
    return std::make_unique<Device>(setting, signalService, wakeFd);
}

std::unique_ptr<PrinterDevice> makePrintSystem(const std::string& setting,
                                               SignalService& signalService, int wakeFd,
                                               EventLog* log) {
    return std::make_unique<PrintSystemPrinter>(setting, signalService, wakeFd,
                                                PrintSystemPrinter::Limits{}, log);
}

// A device is any path; only an empty one names nothing.
std::optional<FormProblem> checkDevice(std::string_view setting) {
    if (!setting.empty()) return std::nullopt;
    return FormProblem{printerSettingExpected()};
}

std::optional<FormProblem> checkSocket(std::string_view setting) {
    if (std::optional<std::string> expected = socketSettingProblem(setting, false)) {
        return FormProblem{*expected};
    }
    return std::nullopt;
}

// A user name or a password in the URI is never sent (libcups asks no server
// for one with it) and would only be written into every record of the run.
std::optional<FormProblem> checkPrintSystem(std::string_view setting) {
    if (namesUser(setting)) {
        return FormProblem{"a printer's user name and password are not given in its URI", false};
    }
    if (!parsePrintSystemSetting(setting)) return FormProblem{printerFormsText(true)};
    return std::nullopt;
}

const std::array<PrinterForm, 6> kForms = {{
    {"", "/dev/lp0 or /dev/usb/lp0", "a printer's device file, or a serial printer's tty", "",
     false, checkDevice, make<PrinterCharDevice>},
    {kSocketScheme, "socket://HOST[:PORT]", "a raw network printer, port 9100 by default", "",
     false, checkSocket, make<PrinterSocket>},
    // The print system's forms, one job a label.
    {kIppScheme, "ipp://HOST[:PORT]/PATH",
     "an IPP printer or a print server's queue, port 631 by default", "", true, checkPrintSystem,
     makePrintSystem},
    {kIppsScheme, "ipps://HOST[:PORT]/PATH",
     "the same over TLS, with a certificate that the site trusts", "", true, checkPrintSystem,
     makePrintSystem},
    {kQueueScheme, "cups:QUEUE", "a queue of the print server that this machine uses", "", true,
     checkPrintSystem, makePrintSystem},
    // Refused: a print server's LPD queue would otherwise be taken for a
    // device file, and fail only at the first label.
    {"lpd://", "lpd://HOST/QUEUE", "a print server's LPD queue",
     "a print server's LPD queue (lpd://) is not printed to directly; give the print "
     "server's queue as cups:QUEUE or ipp://HOST/printers/QUEUE",
     false, nullptr, nullptr},
}};

}  // namespace

std::span<const PrinterForm> printerForms() { return kForms; }

const PrinterForm& printerFormOf(std::string_view setting) {
    const PrinterForm* anyOther = nullptr;
    for (const PrinterForm& form : kForms) {
        if (form.scheme.empty()) {
            anyOther = &form;
        } else if (setting.starts_with(form.scheme)) {
            return form;
        }
    }
    return *anyOther;
}

std::string printerFormsText(bool printSystemOnly) {
    std::vector<std::string_view> words;
    for (const PrinterForm& form : kForms) {
        if (!form.refused() && (form.printSystem || !printSystemOnly)) words.push_back(form.words);
    }
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += i + 1 == words.size() ? " or " : ", ";
        text += words[i];
    }
    return text;
}

std::string printerSettingExpected() { return "a printer such as " + printerFormsText(); }

}  // namespace kelvane
