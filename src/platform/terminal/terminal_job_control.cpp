#include "platform/terminal/terminal_job_control.h"

#include <unistd.h>

#include "platform/terminal/terminal_display.h"
#include "platform/terminal/terminal_environment.h"
#include "platform/terminal/terminal_gone.h"
#include "platform/terminal/terminal_session.h"

namespace kelvane {

namespace {

void showForCurrentSize(TerminalDisplay& display) {
    if (const auto size = terminalSize(STDOUT_FILENO)) display.resized(*size);
}

}  // namespace

JobControlHooks terminalJobControl(TerminalSession* session, TerminalDisplay* display) {
    JobControlHooks hooks;
    hooks.beforeStop = [session, display] {
        // Through the display's output, so that a termination while the
        // terminal's output is stopped does not hold the stop.
        if (display != nullptr) display->suspend();
        // Nothing to stop for on a terminal that has gone.
        if (session != nullptr && !session->restore()) endAsHangUp();
    };
    hooks.afterContinue = [session, display] {
        if (session != nullptr) session->enterRawMode();
        if (display != nullptr) {
            // The window may have changed while the program was stopped.
            showForCurrentSize(*display);
            display->invalidate();
            display->repaint();
        }
    };
    hooks.resized = [display] {
        if (display == nullptr) return;
        showForCurrentSize(*display);
        display->repaint();
    };
    return hooks;
}

}  // namespace kelvane
