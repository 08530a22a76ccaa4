/*
 * Feeds a device's key events to the translator and its bytes to the sink, and reports dropped
 * events as an overrun.
 */
#include "platform/hid_scanner/key_event_stream.h"

#include <optional>

namespace kelvane {

void KeyEventStream::event(const input_event& event, ReceiveSink& sink) {
    if (event.type == EV_SYN && event.code == SYN_DROPPED) {
        sink.lineError(LineErrors{.overrun = true});
        return;
    }
    if (event.type != EV_KEY) return;
    const std::optional<std::uint8_t> byte = translator_.keyEvent(event.code, event.value);
    if (byte) sink.received(*byte, LineErrors{});
}

void KeyEventStream::resyncEvent(const input_event& event) {
    // A repeat (2) changes no key's state, so only presses and releases go on.
    if (event.type == EV_KEY && event.value != 2)
        translator_.keyState(event.code, event.value != 0);
}

}  // namespace kelvane
