#include "runtime/clock_text.h"

#include <algorithm>

namespace kelvane {

namespace {

/// The value in exactly `width` digits with leading zeros; values that do not
/// fit are clamped, so the texts keep their fixed length.
std::string digits(int value, int width) {
    int limit = 1;
    for (int i = 0; i < width; ++i) limit *= 10;
    value = std::clamp(value, 0, limit - 1);
    std::string text(static_cast<std::size_t>(width), '0');
    for (auto at = text.rbegin(); at != text.rend(); ++at) {
        *at = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return text;
}

}  // namespace

std::string dateText(const LocalTime& time) {
    return digits(time.month, 2) + "-" + digits(time.day, 2) + "-" + digits(time.year, 4);
}

std::string timeText(const LocalTime& time) {
    int hour = time.hour;
    int minute = time.minute;
    int second = time.second;
    if (time.hundredths >= 50) ++second;
    // A leap second (60) carries too, so the minute never shows 60.
    if (second >= 60) {
        second -= 60;
        ++minute;
    }
    if (minute >= 60) {
        minute -= 60;
        ++hour;
    }
    return digits(hour, 2) + ":" + digits(minute, 2) + ":" + digits(second, 2);
}

}  // namespace kelvane
