#include "platform/printer/job_token.h"

#include <sys/random.h>
#include <systemd/sd-id128.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace kelvane {

namespace {

// The machine's id as this program shows it: stable for a station, of no use
// to anyone who reads the queue to learn the machine id.
constexpr sd_id128_t kTokenApplication =
    SD_ID128_MAKE(4b, 65, 6c, 76, 61, 6e, 65, 2d, 6a, 6f, 62, 2d, 74, 6f, 6b, 31);

std::string machinePart() {
    sd_id128_t id{};
    if (sd_id128_get_machine_app_specific(kTokenApplication, &id) < 0) return "nomachine";
    char text[SD_ID128_STRING_MAX];
    return sd_id128_to_string(id, text);
}

std::uint64_t processRandom() {
    std::uint64_t value = 0;
    // Without the kernel's random numbers the time of the first call stands in.
    if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        value = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
                static_cast<std::uint64_t>(now.tv_nsec);
    }
    return value;
}

}  // namespace

std::string newJobToken() {
    static const std::string machine = machinePart();
    static const std::uint64_t random = processRandom();
    static std::atomic<unsigned long> count{0};
    char rest[64];
    std::snprintf(rest, sizeof rest, "-%ld-%016llx-%lu", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(random), ++count);
    return "kelvane-" + machine + rest;
}

}  // namespace kelvane
