#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kelvane {

/// Error numbers the device services raise: the old runtime's.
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

/// One error the program can end with. The number is the exit status.
struct RuntimeError {
    int number;
    /// As the report on the screen, the journal and --check show it.
    std::string_view message;
    /// What --help's exit status adds in brackets after the message; may be empty.
    std::string_view helpNote;
    /// The MESSAGE_ID of the journal's entry for it, under which the catalog
    /// (packaging/kelvane.catalog) gives its meaning and remedy. Never change
    /// one. Held here as text so that an error is written once; the journal
    /// gets it with the event (cli/run_events.cpp), and this file needs
    /// nothing of the platform.
    std::string_view messageId;
};

/// Every error, in the order of their numbers. The manual page's EXIT STATUS
/// and DIAGNOSTICS and the catalog are held to this table by a test.
inline constexpr std::array<RuntimeError, 11> kRuntimeErrors = {{
    {error::kIllegalFunctionCall, "Illegal function call", "", "41d6854fe2994593822b37cf9be9a1c1"},
    {error::kOutOfMemory, "Out of memory", "", "a0fb695ab2c24ea08700b5b1174be5fa"},
    {error::kOutOfStringSpace, "Out of string space", "", "709888ffd18344a687a819bc85799e9e"},
    {error::kDeviceTimeout, "Device timeout", "printer not ready",
     "1030799d4ad1485ebe337a5f16e26b47"},
    {error::kDeviceFault, "Device fault", "printer", "67dfeca63bdc45f9a39dd580c84e1afa"},
    {error::kOutOfPaper, "Out of paper", "", "dcbeb6db33ea4736873f795063cd726d"},
    {error::kDeviceIoError, "Device I/O error", "", "831a2702a67c4674ac18f6f05f82d45b"},
    {error::kInputPastEndOfFile, "Input past end of file", "", "a9cc801025e44b27bc7e40f8d0bb2e7b"},
    {error::kDeviceUnavailable, "Device unavailable", "", "aaaa49adc5c6469394d711e6e67b785d"},
    {error::kCommunicationBufferOverflow, "Communication-buffer overflow", "scanner",
     "17aa3c1bf0e3422599b46f720c9435f0"},
    {error::kPermissionDenied, "Permission denied",
     "printer in use, not in its group, or an untrusted ipps:// server",
     "86c9a17c4de94a3883c1ddf43b6f76f1"},
}};

/// The table's row of a number; nothing for a number without one.
std::optional<RuntimeError> runtimeError(int number);

/// The message shown for an error number; "Unprintable error" for a number
/// without a message.
std::string_view errorMessage(int number);

}  // namespace kelvane
