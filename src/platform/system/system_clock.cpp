/*
 * Reads the wall clock as local time and sleeps by the monotonic clock, so setting the system's
 * time does not change the length of a pause. A signal cuts the sleep short, is served, and the
 * loop sleeps for what remains.
 */
#include "platform/system/system_clock.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <system_error>

namespace kelvane {

SystemClock::SystemClock(SignalHub& signals) : signals_(signals) {}

LocalTime SystemClock::now() {
    timespec stamp{};
    clock_gettime(CLOCK_REALTIME, &stamp);
    tm local{};
    // localtime_r need not read TZ again by itself; tzset makes a changed TZ count.
    tzset();
    if (localtime_r(&stamp.tv_sec, &local) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "the local time");
    }
    // tm counts years from 1900 and months from 0. The last field is hundredths: 987,654,321 ns
    // gives 98.
    return LocalTime{local.tm_year + 1900,
                     local.tm_mon + 1,
                     local.tm_mday,
                     local.tm_hour,
                     local.tm_min,
                     local.tm_sec,
                     static_cast<int>(stamp.tv_nsec / 10'000'000)};
}

void SystemClock::pause(std::chrono::milliseconds length) {
    using std::chrono::steady_clock;  // CLOCK_MONOTONIC
    const steady_clock::time_point end = steady_clock::now() + length;
    for (;;) {
        const auto remaining = end - steady_clock::now();
        // A zero or negative length returns here without polling.
        if (remaining <= steady_clock::duration::zero()) return;
        // The nanosecond part must stay below one second: 1500 ms left becomes 1 s and 500,000,000
        // ns.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(remaining);
        const auto nanoseconds =
            std::chrono::duration_cast<std::chrono::nanoseconds>(remaining - seconds);
        const timespec timeout{static_cast<time_t>(seconds.count()),
                               static_cast<long>(nanoseconds.count())};
        pollfd wake{signals_.wakeFd(), POLLIN, 0};
        const int ready = ppoll(&wake, 1, &timeout, nullptr);
        // EINTR goes round again, and the wake pipe then shows the signal's byte.
        if (ready < 0 && errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "pause");
        }
        if (ready > 0) signals_.serve();  // may end the program
    }
}

}  // namespace kelvane
