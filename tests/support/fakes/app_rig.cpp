/*
 * Runs the application's title screen against in-memory devices and turns the exception that ends
 * it into an Outcome, whose exit status comes from the matching end sequence.
 */
#include "fakes/app_rig.h"

#include "app/program_flow.h"

namespace kelvane {

AppRig::AppRig(bool interactive) : end({screen, keyboard, clock, scanner, printer}, interactive) {}

AppRig::Outcome AppRig::run() {
    Outcome outcome;
    try {
        titleScreen(services);
    } catch (const NormalEnd&) {
        outcome.way = Outcome::Way::Normal;
        outcome.exitStatus = end.endProgram();
    } catch (const FatalError& error) {
        outcome.way = Outcome::Way::Fatal;
        outcome.fatal = error;
        outcome.exitStatus = end.reportFatal(error);
    } catch (const BreakRequest&) {
        outcome.way = Outcome::Way::Break;
        outcome.exitStatus = end.reportBreak();
    }
    // Still Way::None with exit status -1 if titleScreen returned without throwing.
    return outcome;
}

std::string AppRig::textAt(int row, int column, int length) const {
    return cellsText(screen.image(), row, column, length);
}

}  // namespace kelvane
