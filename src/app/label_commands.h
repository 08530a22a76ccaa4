#pragma once

#include <string_view>

#include "devices/printer_port.h"

namespace kelvane {

/// `SendLabel`: the eight printer statements of one label, with `data` sent
/// byte for byte inside ESC "{" ... "}". A printer failure throws FatalError
/// located at the failing statement.
void sendLabel(PrinterPort& printer, std::string_view data);

}  // namespace kelvane
