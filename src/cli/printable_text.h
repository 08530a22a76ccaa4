#pragma once

#include <string>
#include <string_view>

namespace kelvane {

/// `text` with its control bytes (below 32, and 127) written as \xNN, so that a
/// setting or a system reason shown in a message cannot act on the terminal that
/// reads it.
std::string printableText(std::string_view text);

}  // namespace kelvane
