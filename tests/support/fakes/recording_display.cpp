/*
 * Stores a copy of the image with every present() and bell() in one event list, and the plain
 * record apart from it, so the order between record and events is not kept. rowText() and
 * cellsText() read text back out of such images.
 */
#include "fakes/recording_display.h"

#include <algorithm>

namespace kelvane {

void RecordingDisplay::present(const ScreenImage& image) {
    lastPresented_ = image;
    ++presentCount_;
    events_.push_back({Event::Kind::Present, image});
}

void RecordingDisplay::bell(const ScreenImage& image) {
    ++bellCount_;
    events_.push_back({Event::Kind::Bell, image});
}

void RecordingDisplay::recordCharacter(std::uint8_t code) {
    record_.push_back(static_cast<char>(code));
}

void RecordingDisplay::recordLineEnd() { record_.push_back('\n'); }

ScreenImage RecordingDisplay::blankImage() {
    ScreenImage image;
    for (auto& row : image.cells) row.fill(' ');
    return image;
}

std::string rowText(const ScreenImage& image, int row) {
    return cellsText(image, row, 1, kScreenColumns);
}

std::string cellsText(const ScreenImage& image, int row, int column, int length) {
    // Columns count from 1 and the last one is included: column 78 with length 5 gives min(80,
    // 82), so cells 78 to 80.
    const int last = std::min(kScreenColumns, column + length - 1);
    std::string text;
    for (int at = column; at <= last; ++at) text.push_back(static_cast<char>(image.at(row, at)));
    return text;
}

}  // namespace kelvane
