#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/discovery/found_device.h"

namespace kelvane {

/// What the print system holds: its printers, and the print server's words
/// when it did not give its queues.
struct PrintSystemListing {
    std::vector<FoundDevice> devices;
    std::string failure;
};

/// The printers of the print system: every queue of the print server that this
/// machine's client set-up names, as cups:QUEUE with its description and state,
/// and the IPP Everywhere printers that DNS-SD finds within `searchTime`, as
/// the ipp:// or ipps:// address they resolve to. Nothing is sent to a printer.
/// A print server that takes the connection but gives no answer within
/// `answerTime` is the listing's failure, and nothing else is asked of it.
/// libcups's waits here are bounded but serve no signal: call it with the
/// default dispositions in force, so that a termination ends the process.
PrintSystemListing printSystemDevices(std::chrono::milliseconds searchTime,
                                      std::chrono::milliseconds answerTime);

}  // namespace kelvane
