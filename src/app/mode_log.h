#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "devices/printer_port.h"
#include "interfaces/event_log.h"

namespace kelvane {

/// The application's view of the event log: tells it when a mode begins and
/// ends and when a label is sent, and keeps where the mode stands, so that an
/// end inside a mode can say which label was being made.
class ModeLog {
  public:
    /// `printer`: where a label's job is learned, for its entry.
    ModeLog(EventLog& log, const PrinterPort& printer) : log_(log), printer_(printer) {}

    /// The operator has asked for labels: `count` is the count as typed.
    void begin(LabelMode mode, std::string count);
    /// Label `number` of the mode is being made; its data is not known yet.
    void labelBegins(double number);
    /// The data of the label being made, read or typed.
    void labelData(std::string_view data);
    /// The label being made has been sent.
    void labelSent();
    void end();

    /// Where the mode stands; empty outside a mode.
    const std::optional<ModeProgress>& progress() const { return progress_; }
    EventLog& log() { return log_; }

  private:
    EventLog& log_;
    const PrinterPort& printer_;
    std::optional<ModeProgress> progress_;
};

}  // namespace kelvane
