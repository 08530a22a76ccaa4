#include "runtime/number_format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <system_error>

namespace kelvane {

namespace {

constexpr std::size_t kSignificantDigits = 7;
// Enough digits to hold the exact decimal expansion of any binary32 value
// (the longest, a denormal, has 112 significant digits).
constexpr int kExactDigits = 120;

/// A number as D times ten to the power p, D without trailing zeros.
struct DecimalDigits {
    std::string digits;  ///< 1 to 7 digits, "0" for zero
    int power = 0;
};

/// The value's decimal digits rounded half up at the 8th significant digit.
DecimalDigits roundedDigits(float magnitude) {
    if (magnitude == 0.0f) return {"0", 0};

    // A float converts to double exactly, and the scientific form with enough
    // digits is the exact decimal expansion: d.ddd...e+XX.
    std::array<char, kExactDigits + 16> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<double>(magnitude),
                      std::chars_format::scientific, kExactDigits - 1);
    const std::string_view text(buffer.data(),
                                static_cast<std::size_t>(result.ptr - buffer.data()));
    const std::size_t exponentAt = text.find('e');
    std::string_view exponentText = text.substr(exponentAt + 1);
    if (exponentText.front() == '+') exponentText.remove_prefix(1);
    int leadingPower = 0;  // the power of ten of the first digit
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), leadingPower);

    // The first eight significant digits: seven to keep, one to round by.
    std::string digits;
    for (const char c : text.substr(0, exponentAt)) {
        if (c != '.') digits.push_back(c);
    }
    digits.resize(kSignificantDigits + 1, '0');
    const bool roundUp = digits[kSignificantDigits] >= '5';
    digits.resize(kSignificantDigits);
    if (roundUp) {
        std::size_t at = digits.size();
        while (at > 0 && digits[at - 1] == '9') digits[--at] = '0';
        if (at == 0) {
            // All seven were nines: the carry makes one more digit in front.
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++leadingPower;
        } else {
            ++digits[at - 1];
        }
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int count = static_cast<int>(digits.size());
    return {digits, leadingPower - count + 1};
}

std::string fixedForm(const DecimalDigits& number) {
    const int count = static_cast<int>(number.digits.size());
    const int beforePoint = number.power + count;
    if (beforePoint <= 0) {
        return "." + std::string(static_cast<std::size_t>(-beforePoint), '0') + number.digits;
    }
    if (beforePoint >= count) {
        return number.digits + std::string(static_cast<std::size_t>(beforePoint - count), '0');
    }
    const auto split = static_cast<std::size_t>(beforePoint);
    return number.digits.substr(0, split) + "." + number.digits.substr(split);
}

std::string exponentForm(const DecimalDigits& number) {
    std::string text = number.digits.substr(0, 1);
    if (number.digits.size() > 1) text += "." + number.digits.substr(1);
    const int exponent = number.power + static_cast<int>(number.digits.size()) - 1;
    text += exponent < 0 ? "E-" : "E+";
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) text += '0';
    text += std::to_string(magnitude);
    return text;
}

}  // namespace

std::string formatNumber(float value) {
    // Not a value any entry can produce; shown plainly rather than as digits.
    if (std::isnan(value)) return " NaN ";
    const std::string sign = std::signbit(value) && value != 0.0f ? "-" : " ";
    if (std::isinf(value)) return sign + "Inf ";

    const DecimalDigits number = roundedDigits(std::fabs(value));
    const int count = static_cast<int>(number.digits.size());
    const bool exponent = number.power > 7 || number.power < -7 || number.power + count > 7;
    return sign + (exponent ? exponentForm(number) : fixedForm(number)) + " ";
}

}  // namespace kelvane
