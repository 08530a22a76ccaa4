#include "platform/printer/printer_factory.h"

#include "platform/printer/printer_forms.h"

namespace kelvane {

std::unique_ptr<PrinterDevice> makePrinterDevice(const std::string& setting,
                                                 SignalService& signalService, int wakeFd,
                                                 EventLog* log) {
    return printerFormOf(setting).make(setting, signalService, wakeFd, log);
}

}  // namespace kelvane
