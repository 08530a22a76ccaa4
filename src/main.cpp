// Kelvane: prints barcode labels from a serial scanner or the keyboard.
//
// This file reads the settings, wires the devices to the application and is
// the one place that catches the program's end and runs the end sequence.

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "app/mode_log.h"
#include "app/program_flow.h"
#include "app/services.h"
#include "cli/device_check.h"
#include "cli/device_list.h"
#include "cli/run_events.h"
#include "cli/settings.h"
#include "devices/keyboard_input.h"
#include "devices/printer_port.h"
#include "devices/program_end.h"
#include "devices/scanner_port.h"
#include "devices/text_screen.h"
#include "interfaces/termination_request.h"
#include "platform/journal/journal_entries.h"
#include "platform/journal/journal_sender.h"
#include "platform/printer/printer_factory.h"
#include "platform/serial/serial_factory.h"
#include "platform/system/mode_marker_file.h"
#include "platform/system/signal_hub.h"
#include "platform/system/system_clock.h"
#include "platform/terminal/byte_keyboard.h"
#include "platform/terminal/terminal_display.h"
#include "platform/terminal/terminal_environment.h"
#include "platform/terminal/terminal_hangup_watch.h"
#include "platform/terminal/terminal_job_control.h"
#include "platform/terminal/terminal_sequences.h"
#include "platform/terminal/terminal_session.h"
#include "platform/terminal/transcript_display.h"
#include "platform/terminal/tty_keyboard.h"

namespace kelvane {
namespace {

int runProgram(const Settings& settings, EventLog& log) {
    const bool inputIsTerminal = isatty(STDIN_FILENO) == 1;
    const bool outputIsTerminal = isatty(STDOUT_FILENO) == 1;
    const bool utf8 = localeIsUtf8();
    log.started(startEvent(settings, inputIsTerminal, outputIsTerminal));

    SignalHub signals;
    std::optional<TerminalSession> session;
    if (inputIsTerminal) session.emplace(STDIN_FILENO);

    // Once a signal asks for the end, the screen's output never holds it up;
    // it watches a wake pipe of its own.
    const auto ending = [&signals] { return signals.endRequested(); };
    const int outputWake = signals.subscribe();
    std::unique_ptr<Display> display;
    TerminalDisplay* terminalDisplay = nullptr;
    TranscriptDisplay* transcript = nullptr;
    if (outputIsTerminal) {
        // The Linux console draws the two cursor shapes with codes of its own.
        auto terminal = std::make_unique<TerminalDisplay>(
            STDOUT_FILENO, utf8, terminalSize(STDOUT_FILENO).value_or(TerminalSize{}),
            cursorStyleFor(processEnvironment("TERM").value_or("")), ending, outputWake);
        terminalDisplay = terminal.get();
        display = std::move(terminal);
    } else {
        auto plain = std::make_unique<TranscriptDisplay>(STDOUT_FILENO, utf8, ending, outputWake);
        transcript = plain.get();
        display = std::move(plain);
    }
    signals.setJobControlHooks(terminalJobControl(session ? &*session : nullptr, terminalDisplay));
    // A crash gives the cursor back as the end would on this terminal.
    if (session && terminalDisplay) {
        session->setCrashOutput(STDOUT_FILENO, terminalDisplay->closingModes());
    }
    // A terminal that goes away ends the program as a hang-up in every mode:
    // seen by a write, or by the watch while the program waits on a device.
    const auto terminalGone = [&signals] { signals.requestEnd(SIGHUP); };
    if (terminalDisplay) terminalDisplay->onTerminalGone(terminalGone);
    std::vector<int> terminalFds;
    if (inputIsTerminal) terminalFds.push_back(STDIN_FILENO);
    if (outputIsTerminal) terminalFds.push_back(STDOUT_FILENO);
    std::optional<TerminalHangupWatch> hangupWatch;
    if (!terminalFds.empty()) hangupWatch.emplace(terminalFds, terminalGone);

    std::unique_ptr<Keyboard> keyboard;
    if (inputIsTerminal) {
        keyboard = std::make_unique<TtyKeyboard>(STDIN_FILENO, signals, utf8);
    } else {
        keyboard = std::make_unique<ByteKeyboard>(STDIN_FILENO, signals);
    }
    // A terminal already gone ends the run as a hang-up, served below.
    std::optional<TerminationRequest> goneAtStart;
    try {
        if (session) session->enterRawMode();
    } catch (const TerminationRequest& request) {
        goneAtStart = request;
    }

    SystemClock clock(signals);
    TextScreen screen(*display, clock);
    KeyboardInput input(screen, *keyboard);
    const auto printerDevice = makePrinterDevice(settings.printer, signals, signals.wakeFd(), &log);
    PrinterPort printer(*printerDevice, screen);
    const auto serialLine = makeSerialLine(settings.scanner, signals);
    ScannerPort scanner(*serialLine, signals, screen);
    ModeLog modeLog(log, printer);
    ModeMarkerFile modeMarker(processEnvironment("RUNTIME_DIRECTORY").value_or(""));
    Services services{screen,  input,     scanner,
                      printer, clock,     std::chrono::milliseconds(settings.pauseMs),
                      modeLog, modeMarker};
    ProgramEnd end({screen, *keyboard, clock, scanner, printer},
                   inputIsTerminal && outputIsTerminal);

    int status = 0;
    try {
        try {
            if (goneAtStart) throw *goneAtStart;
            titleScreen(services);
        } catch (const NormalEnd&) {
            status = end.endProgram();
            log.ended(EndEvent{EndWay::Normal, status, 0, std::nullopt});
        } catch (const FatalError& error) {
            // Logged before the report, which waits for the operator.
            log.fatalError(fatalEvent(error, settings, modeLog.progress()));
            status = end.reportFatal(error);
        } catch (const BreakRequest&) {
            log.ended(EndEvent{EndWay::Break, ProgramEnd::kBreakStatus, 0, modeLog.progress()});
            status = end.reportBreak();
        }
    } catch (const TerminationRequest& request) {
        status = end.endOnSignal(request.exitStatus);
        log.ended(EndEvent{EndWay::Signal, status, request.signalNumber, modeLog.progress()});
    }

    if (terminalDisplay) terminalDisplay->leave();
    if (transcript) transcript->finish();
    if (session) session->restore();
    return status;
}

}  // namespace
}  // namespace kelvane

int main(int argc, char** argv) {
    using namespace kelvane;
    const SettingsOutcome outcome =
        parseSettings(argc, argv, processEnvironment, std::cout, std::cerr);
    if (!outcome.settings) return outcome.exitStatus;
    // The settings were read without a fault: that is all the package's
    // configuration asks before it takes an answer.
    if (outcome.settings->checkSettings) return 0;
    if (outcome.settings->listDevices) return runDeviceList(std::cout, std::cerr);
    JournalSender journal;
    JournalEntries log(journal, outcome.settings->logData);
    if (outcome.settings->check) return runDeviceCheck(*outcome.settings, std::cout, log);
    try {
        return runProgram(*outcome.settings, log);
    } catch (const std::exception& e) {
        // The devices' destructors have given the terminal and the lines back.
        std::cerr << "kelvane: " << e.what() << '\n';
        return 1;
    }
}
