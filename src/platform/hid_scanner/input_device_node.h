#pragma once

#include <string>

namespace kelvane {

/// Whether `path` (a link followed) is a character device of the kernel's
/// input subsystem (/dev/input/event*, its by-id and by-path links), told by
/// the device itself: its sysfs subsystem, or the input major number where
/// sysfs is not mounted. Nothing is opened.
bool isInputDeviceNode(const std::string& path);

}  // namespace kelvane
