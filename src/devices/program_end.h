#pragma once

#include <chrono>

#include "devices/printer_port.h"
#include "devices/program_end_requests.h"
#include "devices/scanner_port.h"
#include "devices/text_screen.h"
#include "interfaces/clock.h"
#include "interfaces/keyboard.h"

namespace kelvane {

/// The end of the program: the reports, the key wait and the closing of the
/// devices. Each operation runs the end sequence and gives the exit status.
class ProgramEnd {
  public:
    struct Devices {
        TextScreen& screen;
        Keyboard& keyboard;
        Clock& clock;
        ScannerPort& scanner;
        PrinterPort& printer;
    };

    /// `interactive`: standard input and output are both terminals; only then
    /// does a report wait for a key.
    ProgramEnd(Devices devices, bool interactive);

    /// The message, " in module KELVANE1 at address XXXX:XXXX", the key wait.
    /// Exits with the error number.
    int reportFatal(const FatalError& error);
    /// "*Break*" at the cursor, the key wait. Exits with 130.
    int reportBreak();
    /// The normal end: nothing is written. Exits with 0.
    int endProgram();
    /// A termination signal: nothing is written, no key wait. Exits with its status.
    int endOnSignal(int exitStatus);

    static constexpr int kBreakStatus = 130;
    /// The short pause before the key wait, so that a key already on its way
    /// does not end it.
    static constexpr std::chrono::milliseconds kKeyWaitPause{250};

  private:
    int endSequence(bool keyWait, int exitStatus);
    void waitForKey();

    Devices devices_;
    bool interactive_;
};

}  // namespace kelvane
