#pragma once

#include <source_location>

#include "devices/error_location.h"

namespace kelvane {

/// The program's three ways out, thrown to main, which runs the end sequence once.

/// A device service met a failure: the error number and the application's call.
struct FatalError {
    int number;
    ErrorLocation location;

    static FatalError at(int number, const std::source_location& site) {
        return FatalError{number, ErrorLocation::of(site)};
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
