#pragma once

#include <string>

#include "app/services.h"

namespace kelvane {

/// The serial line's settings: 2400 baud, no parity, 8 data bits, 1 stop bit,
/// RTS off, CTS, DSR and DCD never consulted.
inline constexpr std::string_view kScannerSettings = "COM1:2400, N, 8, 1, RS, CS, DS, CD";
inline constexpr int kScannerFileNumber = 1;

/// Menu option 1: one label for each field the scanner sends.
void scannerMode(Services& services, const std::string& dateText, const std::string& timeText);

}  // namespace kelvane
