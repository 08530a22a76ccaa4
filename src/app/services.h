#pragma once

#include <chrono>

#include "app/mode_log.h"
#include "devices/keyboard_input.h"
#include "devices/printer_port.h"
#include "devices/scanner_port.h"
#include "devices/text_screen.h"
#include "interfaces/clock.h"
#include "interfaces/mode_marker.h"

namespace kelvane {

/// The device services the application works with, one of each for the run.
struct Services {
    TextScreen& screen;
    KeyboardInput& input;
    ScannerPort& scanner;
    PrinterPort& printer;
    Clock& clock;
    std::chrono::milliseconds pauseLength;  ///< how long the title and closing screens stay
    ModeLog& modeLog;                       ///< the modes and labels, for the event log
    ModeMarker& modeMarker;                 ///< whether an operator is inside a mode
};

}  // namespace kelvane
