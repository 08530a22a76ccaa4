/*
 * Picks the line's implementation from the setting's form: what isSocketSetting accepts becomes a
 * socket line, anything else a tty path.
 */
#include "platform/serial_factory.h"

#include "platform/serial_socket.h"
#include "platform/serial_tty.h"
#include "platform/socket_setting.h"

namespace kelvane {

std::unique_ptr<SerialLine> makeSerialLine(const std::string& setting, SignalHub& signals) {
    if (isSocketSetting(setting)) return std::make_unique<SerialSocket>(setting, signals);
    return std::make_unique<SerialTty>(setting, signals);
}

}  // namespace kelvane
