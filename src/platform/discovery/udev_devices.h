#pragma once

#include <string>
#include <vector>

#include "platform/discovery/udev_record.h"

namespace kelvane {

/// The serial lines, printers and input devices that the udev database (through sd-device)
/// knows on this machine, in its order. Nothing is opened; a machine without
/// a udev database gives what sysfs shows. A failure of the enumeration itself
/// is put into `failure` (the system's words).
std::vector<UdevRecord> udevDevices(std::string& failure);

}  // namespace kelvane
