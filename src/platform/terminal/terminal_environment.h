#pragma once

#include <optional>

#include "platform/terminal/terminal_display.h"

namespace kelvane {

/// True when the locale's character set (LC_CTYPE from the environment) is UTF-8.
bool localeIsUtf8();

/// The window size of the terminal on `fd`, if it is one and says.
std::optional<TerminalSize> terminalSize(int fd);

}  // namespace kelvane
