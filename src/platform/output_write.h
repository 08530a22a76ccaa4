#pragma once

#include <string_view>

namespace kelvane {

/// Writes all the bytes to the descriptor, going on after partial writes and
/// interrupted calls, and waiting (in poll) while a non-blocking descriptor is
/// full. False when the descriptor fails (closed pipe, hung-up terminal).
bool writeFully(int fd, std::string_view bytes);

}  // namespace kelvane
