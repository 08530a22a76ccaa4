/*
 * Brings the program to its end. Each public operation writes its report, if it has one, and then
 * runs the same end sequence: close the ports, wait for a key where that applies, show the final
 * screen. The exit status is only handed through, so leaving the process is up to the caller.
 */
#include "devices/program_end.h"

#include <string>

#include "interfaces/termination_request.h"
#include "runtime/runtime_errors.h"

namespace kelvane {

namespace {
constexpr std::string_view kModuleName = "KELVANE1";
}  // namespace

ProgramEnd::ProgramEnd(Devices devices, bool interactive)
    : devices_(devices), interactive_(interactive) {}

int ProgramEnd::reportFatal(const FatalError& error) {
    std::string report = "\r\n";
    report += errorMessage(error.number);
    report += " in module ";
    report += kModuleName;
    report += " at address ";
    report += error.location.text();
    report += "\r\n";
    devices_.screen.writeTeletype(report);
    return endSequence(true, error.number);
}

int ProgramEnd::reportBreak() {
    devices_.keyboard.discardTypeAhead();
    devices_.screen.writeTeletype("*Break*");
    return endSequence(true, kBreakStatus);
}

int ProgramEnd::endProgram() { return endSequence(false, 0); }

int ProgramEnd::endOnSignal(int exitStatus) { return endSequence(false, exitStatus); }

// The ports are closed before the key wait, so they are not held while the operator reads the
// report. The last present() is needed even without a wait, because writing changes only the
// screen image.
int ProgramEnd::endSequence(bool keyWait, int exitStatus) {
    devices_.scanner.closeOpenPort();
    devices_.printer.close();
    if (keyWait && interactive_) {
        try {
            waitForKey();
        } catch (const TerminationRequest&) {
            // Asked to end while waiting for the key: the report stays as it is.
        }
    }
    devices_.screen.hideCursor();
    devices_.screen.present();
    return exitStatus;
}

void ProgramEnd::waitForKey() {
    TextScreen& screen = devices_.screen;
    screen.writeTeletype("\r\nHit any key to return to system");
    screen.present();
    // The pause must come before the discard: the other way round, a key arriving during the 250
    // ms would stay queued and end the wait at once.
    devices_.clock.pause(kKeyWaitPause);
    devices_.keyboard.discardTypeAhead();
    screen.present();
    (void)devices_.keyboard.readKey();  // neither echoed nor used; the end of input ends it too
    screen.writeTeletype("\r\n");
}

}  // namespace kelvane
