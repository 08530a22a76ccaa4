/*
 * Checks the clock against the C library's reading of the same moment, and checks how long its
 * pauses last. The clock is built on a SignalHub because a pause serves the signals that arrive:
 * after a resize it goes on, while a termination request is thrown out of it. The signal tests
 * raise theirs before the pause, so it is already pending at the start and no second thread is
 * needed.
 */
#include "platform/system/system_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "interfaces/termination_request.h"
#include "platform/system/signal_hub.h"

namespace kelvane {
namespace {

/// Sets TZ for the test and puts the one found back.
class TimeZone {
  public:
    explicit TimeZone(const char* zone) {
        // Copied into a string, since the setenv below may invalidate the pointer getenv returned.
        if (const char* found = std::getenv("TZ")) found_ = found;
        setenv("TZ", zone, 1);
        // Makes the C library read the new TZ now; localtime_r is not required to do so itself.
        tzset();
    }
    ~TimeZone() {
        if (found_) {
            setenv("TZ", found_->c_str(), 1);
        } else {
            // A TZ that was not set is removed again, not left with some value.
            unsetenv("TZ");
        }
        tzset();
    }
    // A copy would put the old zone back a second time, perhaps in the middle of another test.
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

  private:
    std::optional<std::string> found_;
};

int minuteOfDay(int hour, int minute) { return hour * 60 + minute; }

// The sign is the reverse of the one in a TZ string, which says what to add to local time to get
// UTC: "IST-5:30" is 330 minutes ahead.
struct ZoneCase {
    const char* zone;
    int minutesAheadOfUtc;
};

class LocalTimeZone : public testing::TestWithParam<ZoneCase> {};

TEST_P(LocalTimeZone, TheClockShowsTheZonesTime) {
    const ZoneCase& c = GetParam();
    SignalHub signals;
    SystemClock clock(signals);
    // Set after the clock is built, so now() has to follow the zone in force when it is called.
    const TimeZone zone(c.zone);
    // Retry across a minute boundary between the two readings.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::time_t before = std::time(nullptr);
        const LocalTime local = clock.now();
        const std::time_t after = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&before, &utc);
        // Equal whole minutes before and after mean that the clock's reading lies in that minute
        // too.
        if (before / 60 != after / 60) continue;
        // Works modulo one day, with 1440 added because % keeps a negative sign. For "XYZ+11" at
        // 05:00 UTC the local time is 18:00 the day before: 1080 - 300 + 1440 = 2220, which leaves
        // 780, the same as -660 + 1440.
        const int difference =
            (minuteOfDay(local.hour, local.minute) - minuteOfDay(utc.tm_hour, utc.tm_min) + 1440) %
            1440;
        EXPECT_EQ(difference, (c.minutesAheadOfUtc + 1440) % 1440) << c.zone;
        return;
    }
    FAIL() << "no quiet minute";
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalTimeZone,
                         testing::Values(ZoneCase{"UTC0", 0}, ZoneCase{"IST-5:30", 330},
                                         ZoneCase{"NST3:30", -210}, ZoneCase{"XYZ+11", -660}));

TEST(SystemClockNow, TheFieldsAreInTheirRanges) {
    SignalHub signals;
    SystemClock clock(signals);
    const LocalTime t = clock.now();
    EXPECT_GE(t.year, 2020);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_GE(t.day, 1);
    EXPECT_LE(t.day, 31);
    EXPECT_LE(t.hour, 23);
    EXPECT_LE(t.minute, 59);
    // 60 allows for a leap second.
    EXPECT_LE(t.second, 60);
    EXPECT_GE(t.hundredths, 0);
    EXPECT_LE(t.hundredths, 99);
}

TEST(SystemClockNow, TheDateIsTheZonesDate) {
    // Fourteen hours ahead of UTC the local date is a day later for most of
    // the day: compare with the C library's own reading of the same zone.
    SignalHub signals;
    SystemClock clock(signals);
    const TimeZone zone("LINT-14");
    const std::time_t now = std::time(nullptr);
    const LocalTime t = clock.now();
    std::tm local{};
    localtime_r(&now, &local);
    // In the last minute of the day the date could change between the two readings.
    if (local.tm_hour == 23 && local.tm_min == 59) GTEST_SKIP() << "at midnight";
    EXPECT_EQ(t.year, local.tm_year + 1900);
    EXPECT_EQ(t.month, local.tm_mon + 1);
    EXPECT_EQ(t.day, local.tm_mday);
}

TEST(SystemClockPause, LastsAtLeastTheTimeAsked) {
    SignalHub signals;
    SystemClock clock(signals);
    const auto start = std::chrono::steady_clock::now();
    clock.pause(std::chrono::milliseconds(30));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(SystemClockPause, NothingToWaitForReturnsAtOnce) {
    SignalHub signals;
    SystemClock clock(signals);
    // The check is that both calls return. To poll(), for one, a negative timeout means no limit.
    clock.pause(std::chrono::milliseconds(0));
    clock.pause(std::chrono::milliseconds(-5));
}

TEST(SystemClockPause, AServedSignalDoesNotShortenThePause) {
    SignalHub signals;
    SystemClock clock(signals);
    std::raise(SIGWINCH);
    const auto start = std::chrono::steady_clock::now();
    clock.pause(std::chrono::milliseconds(30));
    // Serving the resize must not count as the end of the pause; the full 30 ms still have to
    // pass.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_FALSE(signals.pending()) << "the resize was served";
}

TEST(SystemClockPause, ATerminationSignalEndsAPauseThatWouldLastAnHour) {
    SignalHub signals;
    SystemClock clock(signals);
    std::raise(SIGTERM);
    try {
        clock.pause(std::chrono::hours(1));
        FAIL() << "the pause ran to its end";
    } catch (const TerminationRequest& request) {
        EXPECT_EQ(request.exitStatus, 143);
    }
}

}  // namespace
}  // namespace kelvane
