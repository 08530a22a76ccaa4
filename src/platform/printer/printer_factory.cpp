#include "platform/printer/printer_factory.h"

#include "platform/printer/print_system_setting.h"
#include "platform/printer/printer_char_device.h"
#include "platform/printer/printer_print_system.h"
#include "platform/printer/printer_socket.h"
#include "platform/system/socket_setting.h"

namespace kelvane {

std::unique_ptr<PrinterDevice> makePrinterDevice(const std::string& setting, Attention& attention,
                                                 int wakeFd, EventLog* log) {
    if (isPrintSystemSetting(setting)) {
        return std::make_unique<PrintSystemPrinter>(setting, attention, wakeFd,
                                                    PrintSystemPrinter::Limits{}, log);
    }
    if (isSocketSetting(setting))
        return std::make_unique<PrinterSocket>(setting, attention, wakeFd);
    return std::make_unique<PrinterCharDevice>(setting, attention, wakeFd);
}

}  // namespace kelvane
