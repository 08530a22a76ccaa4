#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "interfaces/event_log.h"

namespace kelvane {

/// One journal entry: its fields as "NAME=value", MESSAGE and PRIORITY among them.
struct JournalEntry {
    std::vector<std::string> fields;
};

/// Where finished entries go.
class JournalSink {
  public:
    virtual ~JournalSink() = default;
    /// Takes the entry or drops it; never blocks.
    virtual void send(JournalEntry entry) = 0;
};

/// Turns the program's events into journal entries: SYSLOG_IDENTIFIER=kelvane,
/// a MESSAGE_ID for each kind, the priority, a one-line MESSAGE and the
/// KELVANE_* fields. Builds text only; the sink sends it.
class JournalEntries : public EventLog {
  public:
    /// `logData`: whether a label's data goes into its entry (its length always does).
    JournalEntries(JournalSink& sink, bool logData) : sink_(sink), logData_(logData) {}

    void started(const StartEvent& event) override;
    void modeBegan(LabelMode mode, std::string_view count) override;
    void labelSent(LabelMode mode, std::uint64_t number, std::string_view data, int jobId) override;
    void jobEnded(const JobEndEvent& event) override;
    void modeEnded(LabelMode mode, std::string_view count, std::uint64_t labelsSent) override;
    void fatalError(const FatalEvent& event) override;
    void ended(const EndEvent& event) override;
    void deviceChecked(const CheckEvent& event) override;

  private:
    class Builder;

    JournalSink& sink_;
    bool logData_;
};

}  // namespace kelvane
