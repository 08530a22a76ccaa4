#pragma once

#include <string>

#include "interfaces/clock.h"

namespace kelvane {

/// "MM-DD-YYYY". A year outside 0 to 9999 is clamped into it, so the text
/// always has 10 characters.
std::string dateText(const LocalTime& time);

/// "HH:MM:SS", rounded to the nearest second from the hundredths (50 and more
/// round up, with carries into the minute and the hour). The hour is not
/// wrapped: from 23:59:59.50 on the text is 24:00:00.
std::string timeText(const LocalTime& time);

}  // namespace kelvane
