/*
 * Serves one device path by forwarding to an inner line chosen anew at each open: a HID scanner
 * line when the path names an input device node, a tty line otherwise. Between close and the next
 * open there is no inner line, so the gone reason is empty then.
 */
#include "platform/serial/device_path_line.h"

#include <cstdlib>
#include <optional>

#include "platform/hid_scanner/hid_scanner_line.h"
#include "platform/hid_scanner/input_device_node.h"
#include "platform/hid_scanner/keyboard_layout.h"
#include "platform/serial/serial_tty.h"

namespace kelvane {

DevicePathLine::DevicePathLine(std::string path, SignalHub& signals)
    : path_(std::move(path)), signals_(signals) {}

DevicePathLine::~DevicePathLine() { close(); }

SerialResult DevicePathLine::open(const LineSetup& setup, ReceiveSink& sink) {
    close();
    if (isInputDeviceNode(path_)) {
        const char* layout = std::getenv("KELVANE_SCANNER_LAYOUT");
        line_ = std::make_unique<HidScannerLine>(
            path_, signals_,
            LayoutSource{layout == nullptr ? std::nullopt : std::optional<std::string>(layout),
                         std::string(kStationKeyboardFile)});
    } else {
        line_ = std::make_unique<SerialTty>(path_, signals_);
    }
    // A failed open keeps line_, so goneReason() still forwards to it.
    return line_->open(setup, sink);
}

void DevicePathLine::close() {
    if (line_) line_->close();
    line_.reset();
}

std::string DevicePathLine::goneReason() const { return line_ ? line_->goneReason() : ""; }

}  // namespace kelvane
