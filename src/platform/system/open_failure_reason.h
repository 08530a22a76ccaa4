#pragma once

#include <string>

namespace kelvane {

// Why a device could not be opened, in the system's words (strerror), so that
// the printer and the scanner say the same thing for the same failure. A
// permission refused names the group that the device belongs to, which is
// what an administrator changes.
std::string openFailureReason(const std::string& path, int error);

}  // namespace kelvane
