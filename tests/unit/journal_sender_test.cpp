// The journal sender's queue: the program's thread never waits for the
// journal, a full queue drops entries and the next entry says how many, and
// the end does not wait for a journal that takes nothing.

#include "platform/journal/journal_sender.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kelvane {
namespace {

JournalEntry entry(int number) { return JournalEntry{{"MESSAGE=" + std::to_string(number)}}; }

/// A journal that takes nothing until it is opened, then keeps what comes.
/// Shared with the sending thread, which may outlive the sender.
struct GatedJournal {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool held = false;  ///< the sending thread waits in a delivery
    int finished = 0;   ///< deliveries that have returned
    std::vector<std::vector<std::string>> kept;

    static JournalSender::Deliver into(const std::shared_ptr<GatedJournal>& journal) {
        return [journal](const JournalEntry& e) {
            std::unique_lock lock(journal->mutex);
            journal->held = true;
            journal->changed.notify_all();
            journal->changed.wait(lock, [&] { return journal->open; });
            journal->kept.push_back(e.fields);
            ++journal->finished;
            journal->changed.notify_all();
        };
    }
    void waitUntilHeld() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return held; });
    }
    void openUp() {
        const std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    void waitForFinished(int count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return finished >= count; });
    }
};

TEST(JournalSender, EntriesGoOutInOrder) {
    auto journal = std::make_shared<GatedJournal>();
    journal->openUp();
    {
        JournalSender sender(GatedJournal::into(journal));
        for (int i = 1; i <= 100; ++i) sender.send(entry(i));
        sender.finish();
        EXPECT_EQ(sender.dropped(), 0u);
    }
    ASSERT_EQ(journal->kept.size(), 100u);
    for (int i = 1; i <= 100; ++i) {
        EXPECT_EQ(journal->kept[static_cast<std::size_t>(i - 1)],
                  std::vector<std::string>{"MESSAGE=" + std::to_string(i)});
    }
}

TEST(JournalSender, AFullQueueDropsAndTheNextEntrySaysHowMany) {
    auto journal = std::make_shared<GatedJournal>();
    JournalSender sender(GatedJournal::into(journal));
    // The first entry holds the sending thread; the queue then fills.
    sender.send(entry(0));
    journal->waitUntilHeld();
    const int queued = static_cast<int>(JournalSender::kQueueLimit);
    for (int i = 1; i <= queued + 5; ++i) sender.send(entry(i));
    EXPECT_EQ(sender.dropped(), 5u);

    journal->openUp();
    journal->waitForFinished(1 + queued);
    sender.send(entry(9999));
    sender.finish();
    ASSERT_EQ(journal->kept.size(), static_cast<std::size_t>(queued + 2));
    EXPECT_EQ(journal->kept[1], std::vector<std::string>{"MESSAGE=1"});
    EXPECT_EQ(journal->kept.back(),
              (std::vector<std::string>{"MESSAGE=9999", "KELVANE_ENTRIES_DROPPED=5"}));
}

TEST(JournalSender, TheEndDoesNotWaitForAJournalThatTakesNothing) {
    auto journal = std::make_shared<GatedJournal>();
    {
        JournalSender sender(GatedJournal::into(journal));
        sender.send(entry(1));
        sender.send(entry(2));
        journal->waitUntilHeld();
        sender.finish();  // returns although the journal holds the thread
        sender.send(entry(3));
    }
    // Let the thread that was left behind finish before the journal goes.
    journal->openUp();
    journal->waitForFinished(1);
    EXPECT_EQ(journal->kept.size(), 1u);
}

}  // namespace
}  // namespace kelvane
