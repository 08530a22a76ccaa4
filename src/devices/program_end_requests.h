#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <utility>

#include "runtime/error_location.h"
#include "runtime/runtime_errors.h"

namespace kelvane {

/// The program's three ways out, thrown to main, which runs the end sequence once.

/// Which device a fatal error came from.
enum class FailedDevice : std::uint8_t { None, Printer, Scanner };

/// A device service met a failure: the error number (one of kRuntimeErrors)
/// and the application's call; for a device's failure, which device and the
/// system's words for it (for the log; the screen shows only the number's
/// message).
struct FatalError {
    int number;
    ErrorLocation location;
    FailedDevice device = FailedDevice::None;
    std::string reason{};
    int systemError = 0;  ///< the errno behind the failure, 0 when there is none
    /// The application's call itself, for the log (its line 0 when not known).
    std::source_location site{};

    static FatalError at(int number, const std::source_location& site) {
        return FatalError{number, ErrorLocation::of(site), FailedDevice::None, {}, 0, site};
    }
    static FatalError at(int number, const std::source_location& site, FailedDevice device,
                         std::string reason, int systemError = 0) {
        return FatalError{number, ErrorLocation::of(site), device, std::move(reason), systemError,
                          site};
    }
};

/// The operator pressed the break key while typing.
struct BreakRequest {};

/// The application is done (menu options 3 and 4).
struct NormalEnd {};

}  // namespace kelvane
