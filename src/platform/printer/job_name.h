#pragma once

#include <string>
#include <string_view>

namespace kelvane {

/// The name of the job that holds one label, made from the label's data: at
/// most `kLongestJobName` characters, bytes outside 32 to 126 written as \xHH
/// (a backslash too, as \x5C), "..." where the data was cut.
inline constexpr std::size_t kLongestJobName = 64;

std::string jobNameFor(std::string_view data);

}  // namespace kelvane
