#include "runtime/parse_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <string>

namespace kelvane {
namespace {

struct AcceptedCase {
    std::string entry;
    float value;
};

void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << '"' << c.entry << '"'; }

class NumberAccepted : public ::testing::TestWithParam<AcceptedCase> {};

// Compared bit for bit: a negative zero or a value one ulp off is a fault.
TEST_P(NumberAccepted, GivesTheSinglePrecisionValue) {
    const NumberReading reading = parseNumber(GetParam().entry);
    ASSERT_TRUE(reading.accepted());
    EXPECT_EQ(std::bit_cast<std::uint32_t>(reading.value),
              std::bit_cast<std::uint32_t>(GetParam().value))
        << reading.value << " instead of " << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(
    OperatorEntries, NumberAccepted,
    ::testing::Values(
        AcceptedCase{"", 0.0F}, AcceptedCase{"   ", 0.0F}, AcceptedCase{"  12  ", 12.0F},
        AcceptedCase{"1 000", 1000.0F}, AcceptedCase{".5", 0.5F}, AcceptedCase{"-0", 0.0F},
        AcceptedCase{"+7", 7.0F}, AcceptedCase{"+", 0.0F}, AcceptedCase{"-", 0.0F},
        AcceptedCase{".", 0.0F}, AcceptedCase{"1e3", 1000.0F}, AcceptedCase{"1D2", 100.0F},
        AcceptedCase{"1E", 1.0F}, AcceptedCase{"1E+", 1.0F}, AcceptedCase{"2.5e-1", 0.25F},
        AcceptedCase{"00012", 12.0F}, AcceptedCase{"- 1 2 . 5 E + 1", -125.0F},
        AcceptedCase{"E5", 0.0F}, AcceptedCase{"7%", 7.0F}, AcceptedCase{"-32768%", -32768.0F},
        AcceptedCase{"7 %", 7.0F}, AcceptedCase{"2.5!", 2.5F}, AcceptedCase{"2.5 #  ", 2.5F},
        AcceptedCase{"-2147483648&", -2147483648.0F}, AcceptedCase{"0.1", 0.1F},
        AcceptedCase{"123456789", 123456792.0F}, AcceptedCase{"16777217", 16777216.0F},
        AcceptedCase{"3.4028235e38", FLT_MAX}));

INSTANTIATE_TEST_SUITE_P(
    RadixForms, NumberAccepted,
    ::testing::Values(AcceptedCase{"&H10", 16.0F}, AcceptedCase{"&hff", 255.0F},
                      AcceptedCase{"&777", 511.0F}, AcceptedCase{"&O17", 15.0F},
                      AcceptedCase{"&o-17", -15.0F}, AcceptedCase{"  &H+1F  ", 31.0F},
                      AcceptedCase{"&HFFFF", -1.0F}, AcceptedCase{"&H8000", -32768.0F},
                      AcceptedCase{"&H7FFF", 32767.0F}, AcceptedCase{"&H10000", 65536.0F},
                      AcceptedCase{"&HFFFFFFFF", -1.0F}, AcceptedCase{"&H80000000", -2147483648.0F},
                      AcceptedCase{"&H-1", -1.0F}, AcceptedCase{"&HFFFF%", -1.0F},
                      AcceptedCase{"&H10&", 16.0F}, AcceptedCase{"&H10!", 16.0F},
                      // 9 is a hexadecimal digit like the others.
                      AcceptedCase{"&H19", 25.0F}, AcceptedCase{"&H9f", 159.0F},
                      // Beyond 32 bits the low 32 bits are kept; a prefix alone reads as 0.
                      AcceptedCase{"&H100000010", 16.0F}, AcceptedCase{"&H", 0.0F},
                      AcceptedCase{"&", 0.0F}, AcceptedCase{"&H%", 0.0F}));

INSTANTIATE_TEST_SUITE_P(
    Precision, NumberAccepted,
    ::testing::Values(
        // Below the smallest normal number: the nearest denormal, or 0, never -0.
        AcceptedCase{"1e-45", std::bit_cast<float>(std::uint32_t{1})}, AcceptedCase{"1E-50", 0.0F},
        AcceptedCase{"-1E-50", 0.0F},
        // Digits after the 18th still count for the magnitude.
        AcceptedCase{"1234567890123456789012345", static_cast<float>(1.23456789012345678e24)},
        AcceptedCase{"1234567890123456789012345.678e-20", static_cast<float>(12345.6789012345678)},
        // The 19th digit is dropped, not rounded: the 18 digits lie just below
        // the double halfway point above 1 + 2^-24, so the double is exactly
        // that float halfway point and ties to even give 1. Reading all 19
        // digits would give the next float up.
        AcceptedCase{"1.000000059604644889", 1.0F},
        AcceptedCase{"0001.0000000596046448899999", 1.0F}));

struct RejectedCase {
    std::string entry;
    Rejection rejection;
};

void PrintTo(const RejectedCase& c, std::ostream* os) { *os << '"' << c.entry << '"'; }

class NumberRejected : public ::testing::TestWithParam<RejectedCase> {};

TEST_P(NumberRejected, NamesTheReason) {
    EXPECT_EQ(parseNumber(GetParam().entry).rejection, GetParam().rejection);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, NumberRejected,
    ::testing::Values(
        RejectedCase{"1,000", Rejection::Plain}, RejectedCase{"12abc", Rejection::Plain},
        RejectedCase{"1.2.3", Rejection::Plain}, RejectedCase{"5 x", Rejection::Plain},
        RejectedCase{"1E5E", Rejection::Plain}, RejectedCase{"7%%", Rejection::Plain},
        RejectedCase{"&H 10", Rejection::Plain}, RejectedCase{"&H10 %", Rejection::Plain},
        RejectedCase{"&8", Rejection::Plain}, RejectedCase{"&HG", Rejection::Plain},
        RejectedCase{"7.5%", Rejection::TypeMismatch},
        RejectedCase{"40000%", Rejection::TypeMismatch},
        RejectedCase{"32768%", Rejection::TypeMismatch},
        RejectedCase{"1e3%", Rejection::TypeMismatch}, RejectedCase{"7.&", Rejection::TypeMismatch},
        RejectedCase{"2147483648&", Rejection::TypeMismatch},
        RejectedCase{"99999999999999999999999%", Rejection::TypeMismatch},
        // Past 64 bits: 2^64 + 5 is no short or long, whatever its low bits say.
        RejectedCase{"18446744073709551621%", Rejection::TypeMismatch},
        RejectedCase{"18446744073709551621&", Rejection::TypeMismatch},
        RejectedCase{"&H10000%", Rejection::TypeMismatch},
        RejectedCase{"1E39", Rejection::Overflow}, RejectedCase{"-1E39", Rejection::Overflow},
        RejectedCase{"3.4028236e38", Rejection::Overflow},
        RejectedCase{"1e309", Rejection::Overflow},
        RejectedCase{"1e99999999999999999999", Rejection::Overflow}));

TEST(RejectionMessage, IsTheTextShownBeforeRedoFromStart) {
    EXPECT_EQ(rejectionMessage(Rejection::Overflow), "Overflow");
    EXPECT_EQ(rejectionMessage(Rejection::TypeMismatch), "Type mismatch");
    EXPECT_EQ(rejectionMessage(Rejection::Plain), "");
}

}  // namespace
}  // namespace kelvane
