/*
 * Tracks one mode's progress and passes its events to the log. Before begin and after end the
 * other calls do nothing, and label 0 means that no label is being made.
 */
#include "app/mode_log.h"

#include <string>

namespace kelvane {

void ModeLog::begin(LabelMode mode, std::string count) {
    progress_ = ModeProgress{mode, std::move(count), 0, 0, std::nullopt};
    log_.modeBegan(mode, progress_->count);
}

void ModeLog::labelBegins(double number) {
    if (!progress_) return;
    progress_->label = static_cast<std::uint64_t>(number);
    progress_->data.reset();
}

void ModeLog::labelData(std::string_view data) {
    if (progress_ && progress_->label != 0) progress_->data = std::string(data);
}

void ModeLog::labelSent() {
    if (!progress_ || progress_->label == 0) return;
    ++progress_->labelsSent;
    log_.labelSent(progress_->mode, progress_->label, progress_->data.value_or(std::string()),
                   printer_.labelJob());
    // Back to 0, so a repeated labelSent is not counted before the next labelBegins.
    progress_->label = 0;
    progress_->data.reset();
}

void ModeLog::end() {
    if (!progress_) return;
    log_.modeEnded(progress_->mode, progress_->count, progress_->labelsSent);
    progress_.reset();
}

}  // namespace kelvane
