#pragma once

#include <string>

#include "app/services.h"

namespace kelvane {

/// The program: title screen, pause, the menu loop, and the end. Never returns:
/// it ends with NormalEnd (or a fatal error, the break key, a signal).
[[noreturn]] void titleScreen(Services& services);

void mainLoop(Services& services);
void mainMenu(Services& services, std::string& dateText, std::string& timeText);
/// Leaves a value from 1 to 4 in `option`.
void selectOption(Services& services, float& option);
[[noreturn]] void closingScreen(Services& services, float& option);
void pauseCount(Services& services);

}  // namespace kelvane
