#include "app/label_count.h"

namespace kelvane {

float readLabelCount(Services& services, LabelMode mode, std::string_view prompt, PromptForm form,
                     std::source_location site) {
    float count = 0;
    services.input.readNumber(prompt, form, count, site);
    services.modeLog.begin(mode, count);
    return count;
}

}  // namespace kelvane
