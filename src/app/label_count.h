#pragma once

#include <source_location>
#include <string_view>

#include "app/services.h"

namespace kelvane {

/// The count prompt of both modes, at the cursor: how many labels the
/// operator asks for. The mode's log begins with the count as it was typed.
/// The end of a redirected input fails at `site`, the mode's own call.
float readLabelCount(Services& services, LabelMode mode, std::string_view prompt, PromptForm form,
                     std::source_location site = std::source_location::current());

}  // namespace kelvane
