#pragma once

#include <array>
#include <string_view>

namespace kelvane {

/// The MESSAGE_ID of each kind of entry: fixed 128-bit ids, so that a query
/// or the catalog (packaging/kelvane.catalog, shown by journalctl -x) finds a
/// kind of entry whatever its text. Never change one; a new kind gets a new id.
namespace message_id {
inline constexpr std::string_view kStarted = "96b8fb1e65fa409aa8fabf9920bd9fc6";
inline constexpr std::string_view kModeBegan = "fc54f79d9e424701afee1bb870383345";
inline constexpr std::string_view kModeEnded = "b5219e5bbabe4cc3aa4c1158a1d2bb71";
inline constexpr std::string_view kLabelSent = "cc2a0004c75346118e23edf20e10a51d";
/// How a label's job in the print system ended.
inline constexpr std::string_view kJobEnded = "c617caef54ca460ebf75a23dd24819de";
inline constexpr std::string_view kBreak = "812ebb2c23924014a2ecf4fdc0cfc221";
inline constexpr std::string_view kSignalEnd = "5a6f1c68346441ffa23c930eddab2d62";
inline constexpr std::string_view kNormalEnd = "7b40fa30edfb417ca2e8fbd6fb326358";
inline constexpr std::string_view kCheckOk = "b65dbc326f444a5eafbb2743341e3530";
inline constexpr std::string_view kCheckFailed = "d2f4427f70f64107bd5992b5a8a8c519";
/// A fatal error whose number has no id of its own.
inline constexpr std::string_view kOtherError = "40007eb01d0e4453ba37e881e2296dc1";
}  // namespace message_id

/// Each fatal error number has an id of its own, so that the catalog gives
/// its meaning and remedy.
struct ErrorMessageId {
    int number;
    std::string_view id;
};
inline constexpr std::array<ErrorMessageId, 11> kErrorMessageIds = {{
    {5, "41d6854fe2994593822b37cf9be9a1c1"},
    {7, "a0fb695ab2c24ea08700b5b1174be5fa"},
    {14, "709888ffd18344a687a819bc85799e9e"},
    {24, "1030799d4ad1485ebe337a5f16e26b47"},
    {25, "67dfeca63bdc45f9a39dd580c84e1afa"},
    {27, "dcbeb6db33ea4736873f795063cd726d"},
    {57, "831a2702a67c4674ac18f6f05f82d45b"},
    {62, "a9cc801025e44b27bc7e40f8d0bb2e7b"},
    {68, "aaaa49adc5c6469394d711e6e67b785d"},
    {69, "17aa3c1bf0e3422599b46f720c9435f0"},
    {70, "86c9a17c4de94a3883c1ddf43b6f76f1"},
}};

/// The id of a fatal error's entry.
constexpr std::string_view errorMessageId(int number) {
    for (const ErrorMessageId& entry : kErrorMessageIds) {
        if (entry.number == number) return entry.id;
    }
    return message_id::kOtherError;
}

}  // namespace kelvane
