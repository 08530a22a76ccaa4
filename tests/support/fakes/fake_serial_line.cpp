/*
 * Holds the sink given to open() and plays bytes, errors and hang-ups into it on the caller's
 * thread. The sink pointer doubles as the open state, so feeding before open() or after close()
 * throws std::logic_error.
 */
#include "fakes/fake_serial_line.h"

#include <stdexcept>

namespace kelvane {

SerialResult FakeSerialLine::open(const LineSetup& setup, ReceiveSink& sink) {
    // The reason is never cleared, so every later open fails as well.
    if (failure_) {
        return SerialResult{SerialCondition::Unavailable, *failure_};
    }
    if (sink_ != nullptr) throw std::logic_error("FakeSerialLine opened twice");
    ++opens_;
    lastSetup_ = setup;
    sink_ = &sink;
    return SerialResult{};
}

void FakeSerialLine::close() {
    if (sink_ == nullptr) return;
    // Runs before sink_ is cleared; if it throws, the line stays open.
    if (onClose) onClose();
    ++closes_;
    sink_ = nullptr;
}

ReceiveSink& FakeSerialLine::sink() {
    if (sink_ == nullptr) throw std::logic_error("FakeSerialLine fed while closed");
    return *sink_;
}

void FakeSerialLine::feed(std::string_view bytes) {
    for (const char c : bytes) sink().received(static_cast<std::uint8_t>(c), LineErrors{});
}

void FakeSerialLine::feedByte(std::uint8_t byte, LineErrors errors) {
    sink().received(byte, errors);
}

void FakeSerialLine::feedError(LineErrors errors) { sink().lineError(errors); }

void FakeSerialLine::hangUp() { sink().lineGone(); }

void FakeSerialLine::wake() { sink().wake(); }

}  // namespace kelvane
