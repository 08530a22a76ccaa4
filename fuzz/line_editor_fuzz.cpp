// The line editor fed random keys: it never crashes, the entry stays within
// 255 bytes and the cursor always waits on a cell of the screen.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <source_location>

#include "devices/line_editor.h"
#include "devices/program_end_requests.h"
#include "devices/text_screen.h"

namespace {

using namespace kelvane;

class NullDisplay : public Display {
  public:
    void present(const ScreenImage&) override {}
    void bell(const ScreenImage&) override {}
};

class StillClock : public Clock {
  public:
    LocalTime now() override { return {}; }
    void pause(std::chrono::milliseconds) override {}
};

constexpr SpecialKey kLastSpecial = SpecialKey::Other;

/// Two bytes a key: the first picks the kind and whether it was typed ahead,
/// the second the code. The input's end is the end of the keys.
class FuzzKeyboard : public Keyboard {
  public:
    FuzzKeyboard(const std::uint8_t* data, std::size_t size, const TextScreen& screen)
        : data_(data), size_(size), screen_(screen) {}

    bool redirected() const override { return size_ > 0 && (data_[0] & 1U) != 0; }
    bool keyWaiting() override { return at_ + 1 < size_ && (data_[at_] & 0x80U) != 0; }
    std::optional<Key> readKey() override {
        checkCursor();
        if (at_ + 1 >= size_) return std::nullopt;
        const std::uint8_t kind = data_[at_] & 0x7FU;
        const std::uint8_t code = data_[at_ + 1];
        at_ += 2;
        if (kind < 96) return Key::character(code);
        if (kind < 126) {
            const auto special =
                static_cast<SpecialKey>(code % (static_cast<unsigned>(kLastSpecial) + 1));
            return Key::named(special, static_cast<std::uint8_t>(code % 13));
        }
        return Key::unmappable();
    }
    void discardTypeAhead() override {}

  private:
    void checkCursor() const {
        const ScreenImage& image = screen_.image();
        if (!image.cursorVisible) std::abort();
        if (image.cursorRow < 1 || image.cursorRow > kScreenRows) std::abort();
        if (image.cursorColumn < 1 || image.cursorColumn > kScreenColumns) std::abort();
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 1;
    const TextScreen& screen_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    NullDisplay display;
    StillClock clock;
    TextScreen screen(display, clock);
    FuzzKeyboard keyboard(data, size, screen);
    // The first byte also picks where the entry begins, the bottom row included.
    const int start = size > 0 ? data[0] : 0;
    screen.placeCursor(start % kScreenRows + 1, start % (kScreenColumns + 1) + 1);
    for (int entries = 0; entries < 3; ++entries) {
        try {
            const std::string entry =
                EditLine(screen, keyboard).run(std::source_location::current());
            if (entry.size() > kEntryLimit) std::abort();
        } catch (const BreakRequest&) {
        } catch (const FatalError& error) {
            if (error.number != error::kInputPastEndOfFile) std::abort();
            break;
        }
        if (screen.image().cursorVisible) std::abort();
    }
    return 0;
}
