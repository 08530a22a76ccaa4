#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/display.h"
#include "interfaces/screen_image.h"

namespace kelvane {

/// A Display that keeps what it was given, for tests of the screen model.
///
/// - lastPresented(): the image of the last present() (blank before any).
/// - presentCount(), bellCount(): how many of each call arrived.
/// - events(): present() and bell() calls in order, each with the image it was
///   given, so a test can tell what the screen held when a bell sounded.
/// - record(): the plain record: every recordCharacter code as one byte and
///   every recordLineEnd as '\n'.
class RecordingDisplay : public Display {
  public:
    struct Event {
        enum class Kind { Present, Bell };
        Kind kind;
        ScreenImage image;
    };

    void present(const ScreenImage& image) override;
    void bell(const ScreenImage& image) override;
    void recordCharacter(std::uint8_t code) override;
    void recordLineEnd() override;

    const ScreenImage& lastPresented() const { return lastPresented_; }
    int presentCount() const { return presentCount_; }
    int bellCount() const { return bellCount_; }
    const std::vector<Event>& events() const { return events_; }
    const std::string& record() const { return record_; }

  private:
    ScreenImage lastPresented_ = blankImage();
    int presentCount_ = 0;
    int bellCount_ = 0;
    std::vector<Event> events_;
    std::string record_;

    static ScreenImage blankImage();
};

/// The 80 characters of a row of the image (row 1 to 25), as a string.
std::string rowText(const ScreenImage& image, int row);

/// `length` characters of a row from `column` on (clipped at column 80).
std::string cellsText(const ScreenImage& image, int row, int column, int length);

}  // namespace kelvane
