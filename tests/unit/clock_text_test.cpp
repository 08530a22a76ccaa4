#include "runtime/clock_text.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

LocalTime at(int hour, int minute, int second, int hundredths) {
    LocalTime time;
    time.year = 1999;
    time.month = 3;
    time.day = 5;
    time.hour = hour;
    time.minute = minute;
    time.second = second;
    time.hundredths = hundredths;
    return time;
}

LocalTime on(int year, int month, int day) {
    LocalTime time;
    time.year = year;
    time.month = month;
    time.day = day;
    return time;
}

TEST(DateText, MonthDayYearWithLeadingZeros) {
    const struct {
        LocalTime date;
        const char* text;
    } cases[] = {
        {on(1999, 3, 5), "03-05-1999"},
        {on(2000, 1, 1), "01-01-2000"},
        {on(2099, 12, 31), "12-31-2099"},
        {on(1980, 1, 1), "01-01-1980"},
        // Outside 1980 to 2099 the year is printed as it is, in four digits.
        {on(2150, 6, 15), "06-15-2150"},
        {on(1970, 1, 1), "01-01-1970"},
        {on(33, 7, 4), "07-04-0033"},
        // Years no four digits can hold are clamped, keeping the 10 characters.
        {on(12345, 1, 2), "01-02-9999"},
        {on(-44, 3, 15), "03-15-0000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dateText(c.date), c.text) << c.date.year << "-" << c.date.month;
    }
}

TEST(TimeText, RoundsToTheNearestSecondWithCarries) {
    const struct {
        LocalTime time;
        const char* text;
    } cases[] = {
        {at(9, 5, 7, 49), "09:05:07"},
        {at(9, 5, 7, 50), "09:05:08"},
        {at(0, 0, 0, 0), "00:00:00"},
        {at(13, 45, 30, 99), "13:45:31"},
        {at(10, 59, 59, 49), "10:59:59"},
        {at(10, 59, 59, 50), "11:00:00"},
        {at(8, 14, 59, 75), "08:15:00"},
        // The hour is not wrapped at midnight.
        {at(23, 59, 59, 50), "24:00:00"},
        {at(23, 59, 59, 99), "24:00:00"},
        {at(23, 59, 59, 49), "23:59:59"},
        // A leap second is carried into the minute.
        {at(23, 59, 60, 10), "24:00:00"},
        {at(12, 30, 60, 60), "12:31:01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(timeText(c.time), c.text) << c.time.hour << ":" << c.time.minute << ":"
                                            << c.time.second << "." << c.time.hundredths;
    }
}

}  // namespace
}  // namespace kelvane
