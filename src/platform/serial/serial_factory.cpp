/*
 * Picks the line class from the setting's text alone: a socket setting gives a SerialSocket,
 * everything else a DevicePathLine that looks at the path only when opened.
 */
#include "platform/serial/serial_factory.h"

#include "platform/serial/device_path_line.h"
#include "platform/serial/serial_socket.h"
#include "platform/system/socket_setting.h"

namespace kelvane {

std::unique_ptr<SerialLine> makeSerialLine(const std::string& setting, SignalHub& signals) {
    if (isSocketSetting(setting)) return std::make_unique<SerialSocket>(setting, signals);
    return std::make_unique<DevicePathLine>(setting, signals);
}

}  // namespace kelvane
