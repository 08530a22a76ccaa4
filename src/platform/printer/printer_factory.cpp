#include "platform/printer/printer_factory.h"

#include <stdexcept>

#include "platform/printer/printer_forms.h"

namespace kelvane {

std::unique_ptr<PrinterDevice> makePrinterDevice(const std::string& setting,
                                                 SignalService& signalService, int wakeFd,
                                                 EventLog* log) {
    const PrinterForm& form = printerFormOf(setting);
    // The settings refuse such a setting before any device is made.
    if (form.refused()) throw std::logic_error("a printer of a refused form: " + setting);
    return form.make(setting, signalService, wakeFd, log);
}

}  // namespace kelvane
