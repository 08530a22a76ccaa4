#pragma once

#include <string>

namespace kelvane {

/// Whether the user who runs the program (its real user and groups) may open
/// `deviceFile` for reading and writing (for reading only where `readOnly`), in words: "this user
/// may open it", or "this user may not open it: " and the system's reason, with the device's group
/// where that group would give access. Nothing is opened.
std::string deviceAccessWords(const std::string& deviceFile, bool readOnly = false);

/// Whether `deviceFile` is there at all: sysfs shows devices whose node this
/// machine's /dev lacks (a container's), which nothing could open.
bool deviceFilePresent(const std::string& deviceFile);

}  // namespace kelvane
