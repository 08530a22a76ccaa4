#pragma once

#include <memory>
#include <string>

#include "interfaces/serial_line.h"
#include "platform/system/signal_hub.h"

namespace kelvane {

/// The scanner's line for a setting: socket://HOST:PORT for a network serial
/// server, anything else is the path of a tty or of a HID scanner's event
/// device (DevicePathLine). The setting is only ever used
/// as a path or an address.
std::unique_ptr<SerialLine> makeSerialLine(const std::string& setting, SignalHub& signals);

}  // namespace kelvane
