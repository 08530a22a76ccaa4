#pragma once

#include "platform/system/signal_hub.h"

namespace kelvane {

class TerminalSession;
class TerminalDisplay;

/// What a stop, a continue and a resize do to the program's terminal: before
/// a stop the screen's closing modes and the settings found at start, after a
/// continue raw mode again and the whole screen, after a resize the screen
/// for the new size. A terminal found gone ends the program as a hang-up.
/// Either part may be null (no terminal there).
JobControlHooks terminalJobControl(TerminalSession* session, TerminalDisplay* display);

}  // namespace kelvane
