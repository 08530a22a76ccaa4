/*
 * Checks what a reader of ReceiveQueue finds, and in which order, after bytes, line errors, wakes
 * and the loss of the line have arrived. Most tests run on one thread: they fill the queue, then
 * empty it with tryTake() through drain() and compare the whole sequence. Tables of cases give the
 * arrivals as functions and the expected finds beside them. The last group calls the blocking
 * take() on one thread while another makes the arrival.
 */
#include "devices/receive_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace kelvane {
namespace {

using Found = ReceiveQueue::Found;

/// Bytes numbered from `first`, modulo 256.
void feed(ReceiveQueue& queue, std::size_t count, std::size_t first = 0) {
    for (std::size_t i = 0; i < count; ++i) {
        queue.received(static_cast<std::uint8_t>(first + i), LineErrors{});
    }
}

/// Everything the reader would find now, until the queue is empty (at most `limit`).
std::vector<ReceiveQueue::Taken> drain(ReceiveQueue& queue, std::size_t limit = 2000) {
    std::vector<ReceiveQueue::Taken> all;
    // The limit ends the loop if the queue never runs empty. It is well above the longest sequence
    // expected here, 512 bytes and two indications.
    while (all.size() < limit) {
        const auto taken = queue.tryTake();
        if (!taken) break;
        all.push_back(*taken);
        // Line gone is found again at every look, so without this stop the result would fill up to
        // the limit. It is kept as the last entry.
        if (taken->found == Found::LineGone) break;
    }
    return all;
}

TEST(ReceiveQueueRing, HoldsFiveHundredTwelveAndDropsTheNextWithOverflow) {
    ReceiveQueue queue;
    feed(queue, ReceiveQueue::kSize);
    EXPECT_EQ(queue.unread(), ReceiveQueue::kSize);
    // The value differs from 0, which the numbering would give to byte 512. The queue refuses the
    // new byte and keeps the old ones: drain() finds 513 entries, the overflow and the bytes 0 to
    // 511.
    queue.received(0xEE, LineErrors{});  // the 513th
    EXPECT_EQ(queue.unread(), ReceiveQueue::kSize);

    const auto all = drain(queue);
    ASSERT_EQ(all.size(), ReceiveQueue::kSize + 1);
    EXPECT_EQ(all[0].found, Found::Overflow);  // before any of the queued bytes
    for (std::size_t i = 0; i < ReceiveQueue::kSize; ++i) {
        ASSERT_EQ(all[i + 1].found, Found::Byte);
        ASSERT_EQ(all[i + 1].byte, static_cast<std::uint8_t>(i)) << "at " << i;
    }
    EXPECT_FALSE(queue.tryTake().has_value());  // reported once, then cleared
}

TEST(ReceiveQueueRing, IsFullAtFiveHundredTwelveAfterWrappingAround) {
    ReceiveQueue queue;
    // 400 bytes in and 300 out leave 100 unread, with the read position well past the start, so
    // the next 412 bytes have to wrap.
    feed(queue, 400);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(queue.tryTake()->found, Found::Byte);
    feed(queue, 412, 400);  // 100 + 412 unread, across the ring's end
    EXPECT_EQ(queue.unread(), ReceiveQueue::kSize);
    const auto all = drain(queue);
    // Exactly 512 entries also shows that no overflow was reported, as it would have been one
    // entry more.
    ASSERT_EQ(all.size(), ReceiveQueue::kSize);
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The first unread byte is number 300, held as 300 - 256 = 44. From i = 100 on, the bytes
        // come from the second feed, whose numbers begin at 400.
        ASSERT_EQ(all[i].byte, static_cast<std::uint8_t>(300 + i)) << "at " << i;
    }
    // The queue is empty again, so 513 bytes are one too many, and the overflow comes out before
    // them.
    feed(queue, ReceiveQueue::kSize + 1);
    EXPECT_EQ(queue.tryTake()->found, Found::Overflow);
}

// One row of the table: arrive fills a new queue, and found is compared with all that drain() gets
// from it.
struct IndicationCase {
    const char* name;
    std::function<void(ReceiveQueue&)> arrive;
    std::vector<Found> found;  ///< what the reader finds, in order, until nothing is there
};

class ReceiveQueueIndications : public testing::TestWithParam<IndicationCase> {};

TEST_P(ReceiveQueueIndications, AreFoundInTheirOrder) {
    ReceiveQueue queue;
    GetParam().arrive(queue);
    std::vector<Found> found;
    for (const auto& taken : drain(queue)) found.push_back(taken.found);
    // The whole lists are compared, so an extra indication fails as well as a missing or misplaced
    // one.
    EXPECT_EQ(found, GetParam().found);
}

// The values go by position: overrun, framing, break, then parity, which is left out here and
// stays false.
const LineErrors kFraming{false, true, false};
const LineErrors kOverrun{true, false, false};
const LineErrors kBreak{false, false, true};

INSTANTIATE_TEST_SUITE_P(
    Arrivals, ReceiveQueueIndications,
    testing::Values(IndicationCase{"LineErrorBeforeEarlierBytes",
                                   [](ReceiveQueue& q) {
                                       // The error arrives after both bytes but is found before
                                       // them.
                                       feed(q, 2);
                                       q.lineError(kOverrun);
                                   },
                                   {Found::LineError, Found::Byte, Found::Byte}},
                    IndicationCase{"ByteWithAnErrorIsKept",
                                   [](ReceiveQueue& q) { q.received(0, kBreak); },
                                   {Found::LineError, Found::Byte}},
                    IndicationCase{"ErrorsSinceTheLastReportAreReportedOnce",
                                   [](ReceiveQueue& q) {
                                       // Three arrivals with errors make one indication. The third
                                       // also brings the byte 'A', which is still found after it.
                                       q.lineError(kFraming);
                                       q.lineError(kOverrun);
                                       q.received('A', kBreak);
                                   },
                                   {Found::LineError, Found::Byte}},
                    IndicationCase{"NoErrorIsNoIndication",
                                   [](ReceiveQueue& q) { q.lineError(LineErrors{}); },
                                   {}},
                    IndicationCase{"WakeBeforeBytes",
                                   [](ReceiveQueue& q) {
                                       // Two wakes merge into one, which is found before the byte
                                       // that arrived earlier.
                                       feed(q, 1);
                                       q.wake();
                                       q.wake();
                                   },
                                   {Found::Wake, Found::Byte}},
                    IndicationCase{"BytesBeforeLineGoneWhichStays",
                                   [](ReceiveQueue& q) {
                                       // Unlike the other indications, line gone does not overtake
                                       // the bytes. It appears once here because drain() stops at
                                       // it.
                                       feed(q, 2);
                                       q.lineGone();
                                   },
                                   {Found::Byte, Found::Byte, Found::LineGone}}),
    [](const testing::TestParamInfo<IndicationCase>& test) {
        // The test framework takes only letters, digits and underscores in these names and needs
        // each to be different within the suite.
        return std::string(test.param.name);
    });

// The indication says which errors were seen since it was last taken, and the
// journal's reason names them and only them.
TEST(ReceiveQueueLineErrors, TheIndicationSaysWhichAndTheReasonNamesThem) {
    const LineErrors kParity{false, false, false, true};
    // The reason names the errors in a fixed order, not in that of arrival: "three" gets framing
    // first, but its text begins with the overrun. Commas part all but the last, which follows
    // "and".
    const struct {
        const char* name;
        std::vector<LineErrors> arrivals;
        const char* reason;
    } cases[] = {
        {"overrun", {kOverrun}, "the line reported an overrun"},
        {"framing", {kFraming}, "the line reported a framing error"},
        {"break", {kBreak}, "the line reported a break"},
        {"parity", {kParity}, "the line reported a parity error"},
        {"two", {kOverrun, kBreak}, "the line reported an overrun and a break"},
        {"three",
         {kFraming, kOverrun, kBreak},
         "the line reported an overrun, a framing error and a break"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiveQueue queue;
        // No look is taken between the arrivals, so their errors gather into a single indication.
        for (const LineErrors& errors : c.arrivals) queue.lineError(errors);
        const auto taken = queue.tryTake();
        ASSERT_TRUE(taken.has_value());
        ASSERT_EQ(taken->found, Found::LineError);
        EXPECT_EQ(lineErrorReason(taken->errors), c.reason);
        // Reported once: the next look finds nothing.
        EXPECT_FALSE(queue.tryTake().has_value());
    }
}

TEST(ReceiveQueueIndicationOrder, LineErrorThenOverflowThenBytes) {
    ReceiveQueue queue;
    // 513 bytes overflow the queue by one, and the error comes last of all. The reader gets 1 + 1
    // + 512 = 514 entries, with the error in front.
    feed(queue, ReceiveQueue::kSize + 1);
    queue.lineError(kFraming);
    const auto all = drain(queue);
    ASSERT_EQ(all.size(), ReceiveQueue::kSize + 2);
    EXPECT_EQ(all[0].found, Found::LineError);
    EXPECT_EQ(all[1].found, Found::Overflow);
    EXPECT_EQ(all[2].found, Found::Byte);
    // Line gone is not an indication that is cleared: it is found every time.
    queue.lineGone();
    EXPECT_EQ(queue.tryTake()->found, Found::LineGone);
    EXPECT_EQ(queue.tryTake()->found, Found::LineGone);
}

struct WakeCase {
    const char* name;
    // Runs on the receiver's thread, while the reader may already be blocked in take().
    std::function<void(ReceiveQueue&)> arrive;
    Found found;
};

class ReceiveQueueWait : public testing::TestWithParam<WakeCase> {};

TEST_P(ReceiveQueueWait, TakeBlocksUntilSomethingArrivesFromAnotherThread) {
    ReceiveQueue queue;
    // The launch policy is needed: a deferred call would not start until get(), and wait_for()
    // would never report it ready. The arrival may come before or after take() begins to wait, and
    // take() must return in both cases.
    auto reader = std::async(std::launch::async, [&] { return queue.take(); });
    std::thread receiver([&] { GetParam().arrive(queue); });
    const bool done = reader.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // The future's destructor waits for its thread, so a reader still blocked would hang the test
    // program.
    if (!done) queue.lineGone();  // let the reader go so the test ends
    // Joined before the assertion, which leaves the function when it fails; destroying a thread
    // that is still joinable would end the program.
    receiver.join();
    ASSERT_TRUE(done) << "take() did not return";
    EXPECT_EQ(reader.get().found, GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, ReceiveQueueWait,
    testing::Values(
        WakeCase{"Byte", [](ReceiveQueue& q) { q.received('X', LineErrors{}); }, Found::Byte},
        WakeCase{"LineError", [](ReceiveQueue& q) { q.lineError(kFraming); }, Found::LineError},
        WakeCase{"LineGone", [](ReceiveQueue& q) { q.lineGone(); }, Found::LineGone},
        WakeCase{"Wake", [](ReceiveQueue& q) { q.wake(); }, Found::Wake}),
    [](const testing::TestParamInfo<WakeCase>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace kelvane
