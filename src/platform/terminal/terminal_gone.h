#pragma once

namespace kelvane {

/// True for the errors of a terminal that has gone away: hung up or closed
/// (EIO), its device removed (ENXIO), no terminal any more (ENOTTY).
bool isTerminalGone(int error);

/// Ends the program as a hang-up does (SIGHUP, status 129): what the kernel
/// tells a controlling process whose terminal goes, whichever way the program
/// learns of it first. Throws TerminationRequest.
[[noreturn]] void endAsHangUp();

}  // namespace kelvane
