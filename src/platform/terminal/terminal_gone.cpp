/*
 * Picks out the errno values that mean a lost terminal, and ends by exception, not by raising
 * SIGHUP.
 */
#include "platform/terminal/terminal_gone.h"

#include <cerrno>
#include <csignal>

#include "interfaces/termination_request.h"

namespace kelvane {

bool isTerminalGone(int error) { return error == EIO || error == ENXIO || error == ENOTTY; }

void endAsHangUp() { throw TerminationRequest{SIGHUP, 128 + SIGHUP}; }

}  // namespace kelvane
