/*
 * Passes bytes and line events from the receiver thread to the reader. The receiver's calls change
 * the state under the mutex and then signal the condition variable. tryTake() and take() both go
 * through takeLocked(), which gives one finding per call. Errors, overflow and wake are flags, not
 * queue entries, so repeated ones merge into one report and overtake bytes already in the ring.
 */
#include "devices/receive_queue.h"

#include <utility>

namespace kelvane {

namespace {

void addErrors(LineErrors& into, LineErrors errors) {
    into.overrun = into.overrun || errors.overrun;
    into.framing = into.framing || errors.framing;
    into.breakSeen = into.breakSeen || errors.breakSeen;
    into.parity = into.parity || errors.parity;
}

}  // namespace

std::string lineErrorReason(const LineErrors& errors) {
    std::string reason = "the line reported ";
    std::size_t named = 0;
    const std::size_t seen = (errors.overrun ? 1u : 0u) + (errors.framing ? 1u : 0u) +
                             (errors.parity ? 1u : 0u) + (errors.breakSeen ? 1u : 0u);
    for (const auto& [shown, words] :
         {std::pair{errors.overrun, "an overrun"}, std::pair{errors.framing, "a framing error"},
          std::pair{errors.parity, "a parity error"}, std::pair{errors.breakSeen, "a break"}}) {
        if (!shown) continue;
        // With three errors seen, the second has named + 1 = 2 and gets a comma, the third has 3
        // and gets " and ".
        if (named > 0) reason += named + 1 == seen ? " and " : ", ";
        reason += words;
        ++named;
    }
    return reason;
}

void ReceiveQueue::received(std::uint8_t byte, LineErrors errors) {
    {
        const std::lock_guard lock(mutex_);
        addErrors(lineErrors_, errors);
        // A full ring keeps its unread bytes and drops the new one, whose line errors have already
        // been added.
        if (count_ == kSize) {
            overflow_ = true;
        } else {
            // The write position is derived from the read position: with readPosition_ 510 and
            // count_ 5 the byte goes to 515 % 512 = 3.
            ring_[(readPosition_ + count_) % kSize] = byte;
            ++count_;
        }
    }
    arrived_.notify_one();
}

void ReceiveQueue::lineError(LineErrors errors) {
    if (!errors.any()) return;
    {
        const std::lock_guard lock(mutex_);
        addErrors(lineErrors_, errors);
    }
    arrived_.notify_one();
}

void ReceiveQueue::lineGone() {
    {
        const std::lock_guard lock(mutex_);
        gone_ = true;
    }
    arrived_.notify_one();
}

void ReceiveQueue::wake() {
    {
        const std::lock_guard lock(mutex_);
        wake_ = true;
    }
    arrived_.notify_one();
}

std::optional<ReceiveQueue::Taken> ReceiveQueue::tryTake() {
    const std::lock_guard lock(mutex_);
    return takeLocked();
}

ReceiveQueue::Taken ReceiveQueue::take() {
    std::unique_lock lock(mutex_);
    std::optional<Taken> taken;
    // The predicate itself takes the finding, under the lock, so it is removed exactly once; a
    // spurious wakeup finds nothing and waits on.
    arrived_.wait(lock, [&] { return (taken = takeLocked()).has_value(); });
    return *taken;
}

std::size_t ReceiveQueue::unread() const {
    const std::lock_guard lock(mutex_);
    return count_;
}

// The caller must hold mutex_.
std::optional<ReceiveQueue::Taken> ReceiveQueue::takeLocked() {
    if (lineErrors_.any()) {
        const LineErrors seen = lineErrors_;
        lineErrors_ = LineErrors{};
        return Taken{Found::LineError, 0, seen};
    }
    if (overflow_) {
        overflow_ = false;
        return Taken{Found::Overflow};
    }
    if (wake_) {
        wake_ = false;
        return Taken{Found::Wake};
    }
    if (count_ > 0) {
        const std::uint8_t byte = ring_[readPosition_];
        readPosition_ = (readPosition_ + 1) % kSize;
        --count_;
        return Taken{Found::Byte, byte};
    }
    // Bytes that came before the device went away are still delivered.
    if (gone_) return Taken{Found::LineGone};
    return std::nullopt;
}

}  // namespace kelvane
