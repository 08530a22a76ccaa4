#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <utility>

#include "runtime/error_location.h"

namespace kelvane {

/// The program's three ways out, thrown to main, which runs the end sequence once.

/// Which device a fatal error came from.
enum class FailedDevice : std::uint8_t { None, Printer, Scanner };

/// A device service met a failure: the error number and the application's
/// call; for a device's failure, which device and the system's words for it
/// (for the log; the screen shows only the number's message).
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

/// Error numbers the device services raise.
namespace error {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kDeviceTimeout = 24;
inline constexpr int kDeviceFault = 25;
inline constexpr int kOutOfPaper = 27;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kInputPastEndOfFile = 62;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kCommunicationBufferOverflow = 69;
inline constexpr int kPermissionDenied = 70;
}  // namespace error

}  // namespace kelvane
