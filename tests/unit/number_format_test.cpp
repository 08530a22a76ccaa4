#include "runtime/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kelvane {
namespace {

struct NumberCase {
    float value;
    const char* text;  // sign position, digits, trailing blank
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.value << " -> \"" << c.text << '"'; }

class NumberFormatTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberFormatTest, GivesTheDisplayText) {
    EXPECT_EQ(formatNumber(GetParam().value), GetParam().text);
}

// The example table of the display format.
INSTANTIATE_TEST_SUITE_P(
    Examples, NumberFormatTest,
    ::testing::Values(NumberCase{1.0f, " 1 "}, NumberCase{12.0f, " 12 "},
                      NumberCase{-3.5f, "-3.5 "}, NumberCase{0.0f, " 0 "}, NumberCase{0.5f, " .5 "},
                      NumberCase{-0.001f, "-.001 "}, NumberCase{123.456f, " 123.456 "},
                      NumberCase{1234567.8f, " 1234568 "}, NumberCase{9999999.0f, " 9999999 "},
                      NumberCase{10000000.0f, " 1E+07 "}, NumberCase{12345678.0f, " 1.234568E+07 "},
                      NumberCase{0.0000001f, " .0000001 "}, NumberCase{0.00000015f, " 1.5E-07 "},
                      NumberCase{0.00000001f, " 1E-08 "}));

// Rounding looks at the exact decimal value of the binary number, half up at
// the 8th significant digit, and its carries may shorten D or move the point.
INSTANTIATE_TEST_SUITE_P(
    Rounding, NumberFormatTest,
    ::testing::Values(
        // Exact halves: up, never to even.
        NumberCase{1234567.5f, " 1234568 "}, NumberCase{1234568.5f, " 1234569 "},
        NumberCase{-1234568.5f, "-1234569 "},
        // Just below the half (1234568.375): down.
        NumberCase{1234568.375f, " 1234568 "},
        // 0.7f is 0.69999998...: the carry runs through all nines and D is "7".
        NumberCase{0.7f, " .7 "},
        // 0.01f is 0.0099999997...: the carry adds a digit in front.
        NumberCase{0.01f, " .01 "}, NumberCase{0.000001f, " .000001 "},
        NumberCase{99999997952.0f, " 1E+11 "},
        // 2/3 is 0.66666668...; 1/3 is 0.33333334...
        NumberCase{2.0f / 3.0f, " .6666667 "}, NumberCase{1.0f / 3.0f, " .3333333 "},
        NumberCase{16777216.0f, " 1.677722E+07 "}));

// Where the fixed form ends and the exponent form begins.
INSTANTIATE_TEST_SUITE_P(
    Forms, NumberFormatTest,
    ::testing::Values(NumberCase{1000000.0f, " 1000000 "}, NumberCase{100.0f, " 100 "},
                      NumberCase{99999.5f, " 99999.5 "}, NumberCase{-0.25f, "-.25 "},
                      // p + n above 7, though p is small.
                      NumberCase{20000000.0f, " 2E+07 "},
                      // p below -7 with several digits.
                      NumberCase{0.0000012345f, " 1.2345E-06 "},
                      NumberCase{0.0000012f, " .0000012 "}, NumberCase{-100000000.0f, "-1E+08 "}));

// The ends of the single-precision range, and zero's sign.
INSTANTIATE_TEST_SUITE_P(
    Extremes, NumberFormatTest,
    ::testing::Values(NumberCase{std::numeric_limits<float>::max(), " 3.402823E+38 "},
                      NumberCase{-std::numeric_limits<float>::max(), "-3.402823E+38 "},
                      NumberCase{std::numeric_limits<float>::min(), " 1.175494E-38 "},
                      NumberCase{std::numeric_limits<float>::denorm_min(), " 1.401298E-45 "},
                      NumberCase{1e-40f, " 9.999946E-41 "}, NumberCase{-0.0f, " 0 "}));

TEST(NumberFormatNonFinite, NeverYieldsDigitsOrAnEmptyText) {
    // No entry can produce these; the text only has to stay a safe, framed item.
    EXPECT_EQ(formatNumber(std::numeric_limits<float>::infinity()), " Inf ");
    EXPECT_EQ(formatNumber(-std::numeric_limits<float>::infinity()), "-Inf ");
    EXPECT_EQ(formatNumber(std::nanf("")), " NaN ");
}

}  // namespace
}  // namespace kelvane
