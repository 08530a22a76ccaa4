/*
 * Turns what the program knows at its start and at a fatal error into event records for the log.
 * Both functions only fill and return a record; neither writes it anywhere.
 */
#include "cli/run_events.h"

#include <unistd.h>

#include "platform/terminal/terminal_environment.h"
#include "runtime/runtime_errors.h"
#include "version.h"

namespace kelvane {

StartEvent startEvent(const Settings& settings, bool inputIsTerminal, bool outputIsTerminal) {
    StartEvent event{kProgramVersion, settings.printer, settings.scanner, settings.pauseMs,
                     "redirected"};
    if (inputIsTerminal && outputIsTerminal) {
        // Gives, for instance, "xterm 80x24". An unset and an empty TERM both read "unknown", and
        // the size is left off when it cannot be had.
        event.terminal = processEnvironment("TERM").value_or("");
        if (event.terminal.empty()) event.terminal = "unknown";
        if (const auto size = terminalSize(STDOUT_FILENO)) {
            event.terminal +=
                " " + std::to_string(size->columns) + "x" + std::to_string(size->rows);
        }
    }
    return event;
}

FatalEvent fatalEvent(const FatalError& error, const Settings& settings,
                      const std::optional<ModeProgress>& progress) {
    FatalEvent event;
    event.number = error.number;
    event.text = errorMessage(error.number);
    // A number without an entry in the error table leaves the message id at its default.
    if (const std::optional<RuntimeError> kind = runtimeError(error.number)) {
        event.messageId = kind->messageId;
    }
    event.location = error.location.text();
    // An error tied to neither device leaves the device field as it was made.
    if (error.device == FailedDevice::Printer) event.device = settings.printer;
    if (error.device == FailedDevice::Scanner) event.device = settings.scanner;
    event.reason = error.reason;
    event.systemError = error.systemError;
    if (error.site.line() != 0) {
        event.codeFile = sourceTreePath(error.site.file_name());
        event.codeLine = error.site.line();
        event.codeFunction = error.site.function_name();
    }
    event.progress = progress;
    return event;
}

}  // namespace kelvane
