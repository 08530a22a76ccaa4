#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "interfaces/serial_line.h"

namespace kelvane {

/// The record read from a serial settings text such as
/// "COM1:2400, N, 8, 1, RS, CS, DS, CD".
struct SerialSettings {
    std::string device;  ///< "COM1" to "COM4", upper case
    int speed = 300;
    Parity parity = Parity::Even;
    int dataBits = 7;
    int stopBits = 1;
    bool rtsSuppressed = false;  ///< "RS": RTS is never asserted
    int ctsTimeoutMs = 1000;     ///< 0: CTS is never consulted
    int dsrTimeoutMs = 1000;     ///< 0: DSR is never consulted
    int dcdTimeoutMs = 0;        ///< 0: DCD is never consulted
    int openTimeoutMs = 0;       ///< how long the open waits for DSR and DCD

    /// How the platform line is set up for these settings.
    LineSetup lineSetup() const;

    bool operator==(const SerialSettings&) const = default;
};

/// Reads a settings text. Blanks and tabs are ignored wherever they stand and
/// keywords may be in either case. The entries after "COMn:" are speed, parity,
/// data bits, stop bits and then options in any order: RS, BIN, and CS, DS, CD,
/// OP each with an optional number of milliseconds. An empty entry keeps its
/// default. std::nullopt when the text does not read, or asks for something
/// this port does not do: text mode (ASC, LF), parity-error reporting (PE),
/// other queue sizes (RB, TB), or waiting for DSR or DCD at open (DS waits
/// 1000 ms unless it is given as "DS" or "DS0").
std::optional<SerialSettings> readSerialSettings(std::string_view text);

}  // namespace kelvane
