/*
 * Asks for the label count and opens the mode's log with the text as typed, not the number read
 * from it.
 */
#include "app/label_count.h"

#include <string>
#include <utility>

namespace kelvane {

float readLabelCount(Services& services, LabelMode mode, std::string_view prompt, PromptForm form,
                     std::source_location site) {
    float count = 0;
    std::string typed;
    services.input.readNumber(prompt, form, count, typed, site);
    services.modeLog.begin(mode, std::move(typed));
    return count;
}

}  // namespace kelvane
