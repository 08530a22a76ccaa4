#pragma once

#include <iosfwd>

#include "cli/settings.h"

namespace kelvane {

class EventLog;
class SignalHub;

/// `kelvane --check`: opens the printer and then the scanner with the same
/// devices, rules and locks as a run, sends nothing to either, closes them,
/// and writes one line for each to `out` ("printer /dev/usb/lp0: ok", or the
/// error message followed by the system's reason in parentheses), and an
/// entry for each to `log`.
///
/// Returns 0 when both are usable, else the error number of the first failure
/// (the printer's first). Needs no terminal. A signal that ends the program
/// while a device is being opened throws TerminationRequest.
int runDeviceCheck(const Settings& settings, std::ostream& out, EventLog& log, SignalHub& signals);

/// The same, with a SignalHub of its own for the time of the check, for callers
/// that have not made one; a signal that ends the program gives its status
/// (128 + the signal number) instead of a TerminationRequest.
int runDeviceCheck(const Settings& settings, std::ostream& out, EventLog& log);

}  // namespace kelvane
