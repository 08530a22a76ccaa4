#pragma once

#include <iosfwd>

namespace kelvane {

/// `kelvane --list-devices`: one line to `out` for each device on this machine
/// that can serve as the printer or the scanner (the serial lines and printers
/// of the udev database, the print server's queues, IPP Everywhere printers
/// found by DNS-SD): the value as --printer or --scanner takes it, a tab,
/// "printer" or "scanner", a tab, what it is and whether this user may open it.
/// Nothing is opened for writing and nothing is sent. A print server that does
/// not answer is one line on `err`; the rest is listed all the same.
///
/// Returns 0, or 128 + the number of a signal that ended it.
int runDeviceList(std::ostream& out, std::ostream& err);

}  // namespace kelvane
