#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

/// Converts a keyboard entry into a text: a quoted field keeps blanks and
/// commas; an unquoted one ends at a comma (which rejects the entry) and loses
/// its trailing blanks. std::nullopt when the entry is rejected.
std::optional<std::string> parseTextField(std::string_view entry);

}  // namespace kelvane
