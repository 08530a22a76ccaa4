/*
 * Passes bytes and line conditions from the receiver thread to the reader under one mutex. The
 * sink methods change the state under the lock and notify once it is released; tryTake and take
 * share takeLocked, which hands out one finding per call. Conditions are flags, so repeats merge
 * until taken.
 */
#include "devices/receive_queue.h"

namespace kelvane {

namespace {

void addErrors(LineErrors& into, LineErrors errors) {
    into.overrun = into.overrun || errors.overrun;
    into.framing = into.framing || errors.framing;
    into.breakSeen = into.breakSeen || errors.breakSeen;
}

}  // namespace

void ReceiveQueue::received(std::uint8_t byte, LineErrors errors) {
    {
        const std::lock_guard lock(mutex_);
        addErrors(lineErrors_, errors);
        // A full queue keeps its unread bytes and drops the new one; the reader learns of the loss
        // from the flag.
        if (count_ == kSize) {
            overflow_ = true;
        } else {
            // Wraps around the ring: with readPosition_ 510 and count_ 5 the byte goes to index
            // 515 % 512 = 3.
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
    // The predicate itself takes the finding under the lock, so an earlier notification is not
    // missed and a spurious wakeup just waits again.
    arrived_.wait(lock, [&] { return (taken = takeLocked()).has_value(); });
    return *taken;
}

std::size_t ReceiveQueue::unread() const {
    const std::lock_guard lock(mutex_);
    return count_;
}

// The caller must hold mutex_. Errors, overflow and wake overtake bytes that are already queued.
std::optional<ReceiveQueue::Taken> ReceiveQueue::takeLocked() {
    if (lineErrors_.any()) {
        lineErrors_ = LineErrors{};
        return Taken{Found::LineError};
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
