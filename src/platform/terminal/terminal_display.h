#pragma once

#include <functional>
#include <string>

#include "interfaces/display.h"
#include "interfaces/screen_image.h"
#include "platform/system/end_bounded_output.h"
#include "platform/terminal/terminal_frame.h"
#include "platform/terminal/terminal_renderer.h"

namespace kelvane {

struct TerminalSize {
    int rows = 25;
    int columns = 80;
};

/// Shows the screen model at the top left of the terminal on standard output:
/// only the difference to what the terminal already shows, in one write per
/// present(). A terminal smaller than 80x25 gets a short notice instead, and
/// the whole screen once it is big enough again.
class TerminalDisplay : public Display {
  public:
    /// `ending` says that the program is to end: from then on no write waits
    /// for long; `wakeFd` is the signal hub's wake pipe that the output's
    /// waits watch (EndBoundedOutput).
    TerminalDisplay(int outputFd, bool utf8, TerminalSize size,
                    CursorStyle cursorStyle = CursorStyle::Decscusr,
                    std::function<bool()> ending = {}, int wakeFd = -1);
    /// Gives the terminal back as leave() does, if that has not been done.
    ~TerminalDisplay() override;
    TerminalDisplay(const TerminalDisplay&) = delete;
    TerminalDisplay& operator=(const TerminalDisplay&) = delete;

    /// Called when a write finds the terminal gone (hung up, closed): the
    /// program is to end as for a hang-up, whatever it waits on next.
    void onTerminalGone(std::function<void()> gone);

    void present(const ScreenImage& image) override;
    void bell(const ScreenImage& image) override;

    /// The window changed size.
    void resized(TerminalSize size);
    /// The terminal's content is no longer known (after a stop): the next
    /// present draws everything.
    void invalidate();
    /// Presents the last image again now (after a resize or a continue).
    void repaint();
    /// The end: the cursor at the model's cursor, shown, in the terminal's
    /// default shape. Written at once.
    void leave();
    /// Written to the terminal before the process stops (cursor shown, default shape).
    std::string suspendSequence() const;
    /// Writes the suspend sequence at once.
    void suspend();
    /// The modes the end gives back, without placing the cursor: its default
    /// shape for this terminal, shown, attributes reset. Also what a crash writes.
    std::string closingModes() const;

  private:
    bool tooSmall() const;
    /// The notice shown in place of the screen while the window is too small.
    std::string smallWindowNotice() const;
    /// Cursor at the model's cursor, shown in the terminal's own shape, attributes reset.
    std::string leaveSequence() const;
    void writeAll(const std::string& bytes);

    EndBoundedOutput output_;
    RenderOptions options_;
    TerminalSize size_;
    bool noticeShown_ = false;  ///< the small-window notice is what the terminal shows
    bool left_ = false;
    TerminalFrame shown_;  ///< what the terminal shows now, as far as known
    ScreenImage last_{};   ///< the last image presented
    bool haveLast_ = false;
    std::string pending_;  ///< bytes for the next write (bells and their diffs)
    std::function<void()> gone_;
};

}  // namespace kelvane
