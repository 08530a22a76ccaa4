#pragma once

#include <string_view>

#include "app/services.h"
#include "devices/printer_port.h"

namespace kelvane {

/// `SendLabel`: the eight printer statements of one label, with `data` sent
/// byte for byte inside ESC "{" ... "}". A printer failure throws FatalError
/// located at the failing statement.
void sendLabel(PrinterPort& printer, std::string_view data);

/// The label loop of both modes: labels 1 to the count asked, each sent with
/// sendLabel, and the mode's log told of each. The counter is kept exactly (a
/// single-precision counter would stop growing at 16777216 and never reach a
/// larger count). The statements that read and show a label are the mode's
/// own, each one call at its place.
class LabelLoop {
  public:
    LabelLoop(Services& services, float count) : services_(services), limit_(count) {}

    /// The next label begins; false once the count is passed (at once for a
    /// count below 1).
    bool next();
    /// The label's number in the mode.
    double counter() const { return counter_; }
    /// The label's data has been read: it is sent, and the log hears of it.
    void send(std::string_view data);

  private:
    Services& services_;
    double limit_;
    double counter_ = 0;
};

}  // namespace kelvane
