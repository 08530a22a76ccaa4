#pragma once

#include <string>
#include <vector>

#include "interfaces/event_log.h"

namespace kelvane {

/// Keeps the application's events as short lines ("labelSent keyboard 2 ABC"),
/// in order; the fatal and end events whole.
class RecordingLog : public EventLog {
  public:
    void started(const StartEvent& event) override;
    void modeBegan(LabelMode mode, std::string_view count) override;
    void labelSent(LabelMode mode, std::uint64_t number, std::string_view data, int jobId) override;
    void jobEnded(const JobEndEvent& event) override;
    void modeEnded(LabelMode mode, std::string_view count, std::uint64_t labelsSent) override;
    void fatalError(const FatalEvent& event) override;
    void ended(const EndEvent& event) override;
    void deviceChecked(const CheckEvent& event) override;

    std::vector<std::string> lines;
    std::vector<FatalEvent> fatalEvents;
    std::vector<EndEvent> endEvents;
    std::vector<CheckEvent> checkEvents;
};

}  // namespace kelvane
