#include "platform/terminal/terminal_display.h"

#include <algorithm>
#include <utility>

#include "platform/system/end_bounded_output.h"
#include "platform/terminal/terminal_gone.h"
#include "platform/terminal/terminal_sequences.h"

namespace kelvane {

TerminalDisplay::TerminalDisplay(int outputFd, bool utf8, TerminalSize size,
                                 CursorStyle cursorStyle, std::function<bool()> ending, int wakeFd)
    : output_(outputFd, std::move(ending), wakeFd),
      options_{.utf8 = utf8, .scrollTextArea = true, .cursorStyle = cursorStyle},
      size_(size) {}

TerminalDisplay::~TerminalDisplay() {
    if (left_) return;
    try {
        leave();
    } catch (...) {
        // Out of memory while unwinding: the terminal session still resets the modes.
    }
}

void TerminalDisplay::onTerminalGone(std::function<void()> gone) { gone_ = std::move(gone); }

void TerminalDisplay::present(const ScreenImage& image) {
    last_ = image;
    haveLast_ = true;
    if (tooSmall()) {
        if (!noticeShown_) {
            pending_ += smallWindowNotice();
            noticeShown_ = true;
        }
    } else {
        pending_ += renderDifference(shown_, image, options_);
    }
    std::string bytes;
    bytes.swap(pending_);
    writeAll(bytes);
}

void TerminalDisplay::bell(const ScreenImage& image) {
    last_ = image;
    haveLast_ = true;
    // The bell sounds after what was drawn before it, so that goes first.
    if (!tooSmall()) pending_ += renderDifference(shown_, image, options_);
    pending_ += sequences::kBell;
}

void TerminalDisplay::resized(TerminalSize size) {
    size_ = size;
    // A terminal may reflow, cut or pull in rows from its history when the
    // window changes, so nothing it shows is known any more. That holds for the
    // same size too: two changes may have come as one signal.
    invalidate();
}

void TerminalDisplay::invalidate() {
    shown_ = TerminalFrame::unknown();
    noticeShown_ = false;
}

void TerminalDisplay::repaint() {
    if (haveLast_) present(last_);
}

void TerminalDisplay::leave() {
    std::string bytes;
    bytes.swap(pending_);
    if (haveLast_ && !tooSmall()) bytes += renderDifference(shown_, last_, options_);
    bytes += leaveSequence();
    writeAll(bytes);
    left_ = true;
    // Whatever is drawn after this starts from an unknown terminal.
    shown_ = TerminalFrame::unknown();
}

std::string TerminalDisplay::suspendSequence() const { return leaveSequence(); }

void TerminalDisplay::suspend() { writeAll(suspendSequence()); }

bool TerminalDisplay::tooSmall() const {
    return size_.rows < kScreenRows || size_.columns < kScreenColumns;
}

std::string TerminalDisplay::smallWindowNotice() const {
    std::string out(sequences::kResetAttributes);
    out += sequences::kResetScrollRegion;
    out += sequences::kHideCursor;
    out += sequences::kHome;
    out += sequences::kClearScreen;
    out += "Kelvane needs a terminal of at least 80x25; this one is " +
           std::to_string(size_.columns) + "x" + std::to_string(size_.rows) + ".";
    return out;
}

std::string TerminalDisplay::leaveSequence() const {
    std::string out;
    if (tooSmall()) {
        // Below the notice, which is what the terminal shows.
        out += "\r\n";
    } else if (haveLast_) {
        out += sequences::cursorPosition(last_.cursorRow,
                                         std::min(last_.cursorColumn, kScreenColumns));
    }
    out += closingModes();
    return out;
}

std::string TerminalDisplay::closingModes() const {
    std::string out(sequences::defaultCursorShape(options_.cursorStyle));
    out += sequences::kShowCursor;
    out += sequences::kResetAttributes;
    return out;
}

void TerminalDisplay::writeAll(const std::string& bytes) {
    if (!output_.write(bytes)) {
        // The terminal is gone (hung up or closed), or held while the program
        // ends: nothing it shows is known.
        shown_ = TerminalFrame::unknown();
        if (gone_ && isTerminalGone(output_.failure())) gone_();
    }
}

}  // namespace kelvane
