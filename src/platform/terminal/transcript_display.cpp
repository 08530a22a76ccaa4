#include "platform/terminal/transcript_display.h"

#include <utility>

#include "platform/system/end_bounded_output.h"
#include "platform/terminal/cp437.h"

namespace kelvane {

TranscriptDisplay::TranscriptDisplay(int outputFd, bool utf8, std::function<bool()> ending,
                                     int wakeFd)
    : output_(outputFd, std::move(ending), wakeFd), utf8_(utf8) {}

void TranscriptDisplay::present(const ScreenImage& /*image*/) { flush(); }

void TranscriptDisplay::bell(const ScreenImage& /*image*/) {}

void TranscriptDisplay::recordCharacter(std::uint8_t code) {
    // Every code as its glyph: no byte of the data can act on whatever reads this.
    pending_ += cp437Glyph(code, utf8_);
    lineOpen_ = true;
}

void TranscriptDisplay::recordLineEnd() {
    pending_ += '\n';
    lineOpen_ = false;
}

void TranscriptDisplay::finish() {
    if (lineOpen_) recordLineEnd();
    flush();
}

void TranscriptDisplay::flush() {
    // After a failure (the reader went away) nobody is left to read the rest.
    if (!broken_ && !pending_.empty()) broken_ = !output_.write(pending_);
    pending_.clear();
}

}  // namespace kelvane
