#pragma once

#include <optional>

#include "cli/settings.h"
#include "devices/program_end_requests.h"
#include "interfaces/event_log.h"

namespace kelvane {

/// The start of a run with `settings`; the terminal as TERM and the window
/// size of standard output, or "redirected" when either standard stream is not
/// a terminal.
StartEvent startEvent(const Settings& settings, bool inputIsTerminal, bool outputIsTerminal);

/// A fatal error as the log tells it: the message, the location, the failed
/// device's setting and the system's words, and where the mode stood.
FatalEvent fatalEvent(const FatalError& error, const Settings& settings,
                      const std::optional<ModeProgress>& progress);

}  // namespace kelvane
