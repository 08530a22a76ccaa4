#pragma once

#include <string>

#include "app/services.h"

namespace kelvane {

/// Menu option 2: one label for each line the operator types.
void keyboardMode(Services& services, const std::string& dateText, const std::string& timeText);

}  // namespace kelvane
