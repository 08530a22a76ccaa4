#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/services.h"
#include "devices/keyboard_input.h"
#include "devices/printer_port.h"
#include "devices/program_end.h"
#include "devices/scanner_port.h"
#include "devices/text_screen.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_printer_device.h"
#include "fakes/fake_serial_line.h"
#include "fakes/fake_signal_service.h"
#include "fakes/recording_display.h"
#include "fakes/recording_log.h"
#include "fakes/recording_mode_marker.h"
#include "fakes/scripted_keyboard.h"

namespace kelvane {

/// The whole application on in-memory devices: a recording display, a
/// scripted keyboard, a fake clock, a recording printer and a fake serial line.
struct AppRig {
    /// How the run ended.
    struct Outcome {
        enum class Way { Normal, Fatal, Break, None } way = Way::None;
        std::optional<FatalError> fatal;
        int exitStatus = -1;
    };

    explicit AppRig(bool interactive = true);

    /// Runs the program from the title screen through the end sequence.
    Outcome run();

    RecordingDisplay display;
    ScriptedKeyboard keyboard;
    FakeClock clock;
    FakePrinterDevice printerDevice;
    FakeSerialLine serialLine;
    FakeSignalService signalService;
    TextScreen screen{display, clock};
    KeyboardInput input{screen, keyboard};
    PrinterPort printer{printerDevice, screen};
    ScannerPort scanner{serialLine, signalService, screen};
    std::chrono::milliseconds pauseLength{50};
    RecordingLog log;
    ModeLog modeLog{log, printer};
    RecordingModeMarker modeMarker;
    Services services{screen, input, scanner, printer, clock, pauseLength, modeLog, modeMarker};
    ProgramEnd end;

    /// Text of `length` cells from a row and column of the screen as it is now.
    std::string textAt(int row, int column, int length) const;
};

}  // namespace kelvane
