#pragma once

#include <string_view>

namespace kelvane {

/// The message shown for an error number; "Unprintable error" for a number
/// without a message.
std::string_view errorMessage(int number);

}  // namespace kelvane
