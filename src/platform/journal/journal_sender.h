#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

#include "platform/journal/journal_entries.h"

namespace kelvane {

/// Sends entries to the system journal (sd_journal_sendv) from a thread of its
/// own, so that the program never waits for the journal.
///
/// journald's socket is a datagram socket that libsystemd writes in blocking
/// mode: a journald that is stopped or behind makes that write wait until it
/// reads again. Here only the sending thread waits; send() puts the entry on a
/// bounded queue and returns at once, and drops the entry when the queue is
/// full; the next entry that gets in says how many were dropped before it
/// (KELVANE_ENTRIES_DROPPED). Where no journal is listening the sends fail at once and are ignored:
/// nothing is written anywhere else.
class JournalSender : public JournalSink {
  public:
    /// Entries waiting beyond this many are dropped.
    static constexpr std::size_t kQueueLimit = 1024;
    /// How long the end of the program waits for the last entries to go out.
    static constexpr std::chrono::milliseconds kFinishTime{250};

    /// How an entry reaches the journal; called on the sending thread.
    using Deliver = std::function<void(const JournalEntry&)>;

    /// Sends with sd_journal_sendv.
    JournalSender();
    /// Sends with `deliver` (for tests of the queue).
    explicit JournalSender(Deliver deliver);
    /// finish().
    ~JournalSender() override;
    JournalSender(const JournalSender&) = delete;
    JournalSender& operator=(const JournalSender&) = delete;

    void send(JournalEntry entry) override;

    /// Waits up to kFinishTime for the queue to empty, then stops the thread.
    /// A thread still held by a journal that does not read is left to end with
    /// the process. Entries sent afterwards are dropped.
    void finish();

    /// Entries dropped so far because the queue was full.
    std::size_t dropped() const;

  private:
    struct Shared;
    static void run(std::shared_ptr<Shared> shared, Deliver deliver);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace kelvane
