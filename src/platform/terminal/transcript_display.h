#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "interfaces/display.h"
#include "platform/system/end_bounded_output.h"

namespace kelvane {

/// The display for standard output that is not a terminal: a plain transcript
/// of what is written on the screen, one line of text per screen line, with no
/// control codes and no cursor. Each present() writes what was recorded since
/// the last one, in one write.
class TranscriptDisplay : public Display {
  public:
    /// `ending` and `wakeFd` as for the terminal's display: once it says yes,
    /// no write waits for long on a reader that does not read.
    TranscriptDisplay(int outputFd, bool utf8, std::function<bool()> ending = {}, int wakeFd = -1);

    void present(const ScreenImage& image) override;
    /// The transcript has no bell.
    void bell(const ScreenImage& image) override;
    void recordCharacter(std::uint8_t code) override;
    void recordLineEnd() override;

    /// The end of the run: what is still recorded is written, and a line that
    /// was begun gets its line end.
    void finish();

  private:
    void flush();

    EndBoundedOutput output_;
    bool utf8_;
    std::string pending_;
    bool lineOpen_ = false;  ///< characters were recorded since the last line end
    bool broken_ = false;    ///< the output failed; the rest of the transcript is dropped
};

}  // namespace kelvane
