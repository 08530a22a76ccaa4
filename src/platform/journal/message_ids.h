#pragma once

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
/// A fatal error whose number has no id of its own; each error's own id is in
/// its row of the error table (runtime/runtime_errors.h), and comes with the event.
inline constexpr std::string_view kOtherError = "40007eb01d0e4453ba37e881e2296dc1";
}  // namespace message_id

}  // namespace kelvane
