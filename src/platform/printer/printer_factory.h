#pragma once

#include <memory>
#include <string>

#include "interfaces/attention.h"
#include "interfaces/event_log.h"
#include "interfaces/printer_device.h"

namespace kelvane {

/// The printer for a setting: ipp://, ipps:// and cups:QUEUE for the print
/// system, socket://HOST[:PORT] for a raw network printer,
/// anything else is the path of a character device. The setting is only ever
/// used as a path or an address. `log`, when given, hears how the print
/// system's jobs ended.
std::unique_ptr<PrinterDevice> makePrinterDevice(const std::string& setting, Attention& attention,
                                                 int wakeFd, EventLog* log = nullptr);

}  // namespace kelvane
