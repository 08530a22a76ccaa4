#pragma once

#include <memory>
#include <string>

#include "interfaces/event_log.h"
#include "interfaces/printer_device.h"
#include "interfaces/signal_service.h"

namespace kelvane {

/// The printer for a setting, of the form that the setting is meant for (see
/// printer_forms.h). The setting is only ever used as a path or an address.
/// `log`, when given, hears how the print system's jobs ended.
std::unique_ptr<PrinterDevice> makePrinterDevice(const std::string& setting,
                                                 SignalService& signalService, int wakeFd,
                                                 EventLog* log = nullptr);

}  // namespace kelvane
