#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane::e2e {

using EnvironmentAdditions = std::vector<std::pair<std::string, std::string>>;

/// libfaketime's preload library, where the system has one.
std::optional<std::string> fakeTimeLibrary();

/// The environment that fixes the wall clock for a program at `localTime`
/// ("YYYY-MM-DD hh:mm:ss") in the zone `zone`. `running`: the clock starts there
/// and runs on; otherwise it stands still. The monotonic clock is left alone,
/// so pauses and timeouts keep their length. Empty without libfaketime.
EnvironmentAdditions fakeTime(std::string_view localTime, bool running = false,
                              std::string_view zone = "UTC");

}  // namespace kelvane::e2e
