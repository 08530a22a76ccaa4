/*
 * Feeds hand-made Linux input events to a KeyEventStream and checks the bytes and overruns it
 * leaves in a ReceiveQueue. The fixture builds a KeyTranslator from a default KeyboardLayout and
 * puts the stream on top of it; feed() sends events in and taken() drains the queue into a string
 * to compare. Modifier state carries over from one feed() to the next, so the order of the calls
 * within a test matters.
 */
#include "platform/hid_scanner/key_event_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devices/receive_queue.h"

namespace kelvane {
namespace {

using Found = ReceiveQueue::Found;

input_event ev(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
}

const input_event kReport = ev(EV_SYN, SYN_REPORT, 0);

/// A key as a USB keyboard reports it: the scan code, the key, a report.
std::vector<input_event> usbKey(std::uint16_t code, std::int32_t value) {
    // The scan value is made from the key code: KEY_A is 30, which gives 0x7001E. The expected
    // bytes follow from the EV_KEY event alone.
    return {ev(EV_MSC, MSC_SCAN, 0x70000 + code), ev(EV_KEY, code, value), kReport};
}

std::vector<input_event> usbTap(std::uint16_t code) {
    std::vector<input_event> events = usbKey(code, 1);
    const std::vector<input_event> release = usbKey(code, 0);
    events.insert(events.end(), release.begin(), release.end());
    return events;
}

class KeyEventStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string failure;
        translator_ = KeyTranslator::make(KeyboardLayout{}, failure);
        // A fatal failure here keeps the test body from running, so the stream is not built on a
        // null translator.
        ASSERT_NE(translator_, nullptr) << failure;
        stream_ = std::make_unique<KeyEventStream>(*translator_);
    }

    void feed(const std::vector<input_event>& events) {
        for (const input_event& event : events) stream_->event(event, queue_);
    }

    /// The bytes in the queue, '!' for an overrun where it was found.
    std::string taken() {
        std::string seen;
        while (const auto taken = queue_.tryTake()) {
            if (taken->found == Found::Byte) seen.push_back(static_cast<char>(taken->byte));
            if (taken->found == Found::LineError) seen.push_back('!');
        }
        return seen;
    }

    // Declared before the stream, which is built on a reference to it, so that it is destroyed
    // after the stream.
    std::unique_ptr<KeyTranslator> translator_;
    std::unique_ptr<KeyEventStream> stream_;
    ReceiveQueue queue_;
};

TEST_F(KeyEventStreamTest, EachKeyPressThatMakesACharacterIsOneByteInTheQueue) {
    feed(usbTap(KEY_A));
    feed(usbKey(KEY_LEFTSHIFT, 1));
    feed(usbTap(KEY_B));
    feed(usbKey(KEY_LEFTSHIFT, 0));
    feed(usbTap(KEY_COMMA));
    feed(usbTap(KEY_ENTER));
    EXPECT_EQ(taken(), "aB,\r");
}

TEST_F(KeyEventStreamTest, EventsOfOtherTypesAndRepeatsGiveNothing) {
    feed({ev(EV_LED, LED_CAPSL, 1), kReport, ev(EV_MSC, MSC_SCAN, 0x70004),
          ev(EV_REP, REP_DELAY, 250), ev(EV_REL, REL_X, 4), kReport});
    feed(usbKey(KEY_X, 1));
    // Value 2 is a repeat: one press, two repeats and a release still make a single x.
    feed(usbKey(KEY_X, 2));
    feed(usbKey(KEY_X, 2));
    feed(usbKey(KEY_X, 0));
    EXPECT_EQ(taken(), "x");
}

TEST_F(KeyEventStreamTest, DroppedEventsAreAnOverrunOfTheLine) {
    feed(usbTap(KEY_1));
    feed({ev(EV_SYN, SYN_DROPPED, 0)});
    feed(usbTap(KEY_2));
    // The overrun is found before the bytes, as a UART's line error is.
    EXPECT_EQ(taken(), "!12");
}

TEST_F(KeyEventStreamTest, TheStateAfterDroppedEventsMovesTheModifiersOnly) {
    feed(usbKey(KEY_LEFTSHIFT, 1));
    feed({ev(EV_SYN, SYN_DROPPED, 0)});
    // The device's state now: Shift let go, a key down that was never seen.
    stream_->resyncEvent(ev(EV_KEY, KEY_LEFTSHIFT, 0));
    // Q going down by way of resyncEvent() puts no byte in the queue, and neither does its release
    // below. The lower-case a at the end shows that Shift was let go by the same route.
    stream_->resyncEvent(ev(EV_KEY, KEY_Q, 1));
    stream_->resyncEvent(kReport);
    feed(usbKey(KEY_Q, 0));
    feed(usbTap(KEY_A));
    EXPECT_EQ(taken(), "!a");
}

}  // namespace
}  // namespace kelvane
