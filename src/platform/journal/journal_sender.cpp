#include "platform/journal/journal_sender.h"

#include <sys/uio.h>
// CODE_FILE and CODE_LINE would only name this file.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/system/worker_signals.h"

namespace kelvane {

struct JournalSender::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<JournalEntry> queue;
    bool sending = false;   ///< the thread is inside sd_journal_sendv
    bool stopping = false;  ///< no more entries come; the thread ends when the queue is empty
    bool closed = false;    ///< send() drops everything
    std::size_t dropped = 0;
    std::size_t droppedUntold = 0;  ///< dropped since the last entry that got in
};

namespace {

void sendToJournal(const JournalEntry& entry) {
    std::vector<iovec> fields;
    fields.reserve(entry.fields.size());
    for (const std::string& field : entry.fields) {
        fields.push_back(iovec{const_cast<char*>(field.data()), field.size()});
    }
    // A journal that is not there, or refuses, is no concern of the station's.
    (void)sd_journal_sendv(fields.data(), static_cast<int>(fields.size()));
}

}  // namespace

JournalSender::JournalSender() : JournalSender(sendToJournal) {}

JournalSender::JournalSender(Deliver deliver) : shared_(std::make_shared<Shared>()) {
    // No signal is ever handled on the sending thread: the program's waits on
    // the main thread see them all.
    const WorkerSignalMask mask;
    try {
        thread_ = std::thread(run, shared_, std::move(deliver));
    } catch (const std::system_error&) {
        // Without the thread there is no log; the program runs as before.
        shared_->closed = true;
    }
}

JournalSender::~JournalSender() { finish(); }

void JournalSender::send(JournalEntry entry) {
    {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->closed) return;
        if (shared_->queue.size() >= kQueueLimit) {
            ++shared_->dropped;
            ++shared_->droppedUntold;
            return;
        }
        // The administrator learns that entries are missing before this one.
        if (shared_->droppedUntold > 0) {
            entry.fields.push_back("KELVANE_ENTRIES_DROPPED=" +
                                   std::to_string(shared_->droppedUntold));
            shared_->droppedUntold = 0;
        }
        shared_->queue.push_back(std::move(entry));
    }
    shared_->changed.notify_all();
}

void JournalSender::finish() {
    if (!thread_.joinable()) return;
    bool drained = false;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->stopping = true;
        shared_->changed.notify_all();
        drained = shared_->changed.wait_for(
            lock, kFinishTime, [this] { return shared_->queue.empty() && !shared_->sending; });
        shared_->closed = true;
        shared_->queue.clear();
    }
    if (drained) {
        thread_.join();
    } else {
        // Held in a send by a journal that does not read: the thread owns its
        // share of the state and ends with the process.
        thread_.detach();
    }
}

std::size_t JournalSender::dropped() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->dropped;
}

void JournalSender::run(std::shared_ptr<Shared> shared, Deliver deliver) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [&] { return !shared->queue.empty() || shared->stopping; });
        if (shared->queue.empty()) return;  // stopping, and all sent
        JournalEntry entry = std::move(shared->queue.front());
        shared->queue.pop_front();
        shared->sending = true;
        lock.unlock();
        deliver(entry);
        lock.lock();
        shared->sending = false;
        shared->changed.notify_all();
    }
}

}  // namespace kelvane
