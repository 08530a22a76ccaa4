#include "runtime/parse_number.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace kelvane {

namespace {

constexpr int kBlank = ' ';
constexpr int kEnd = -1;
/// Digits beyond this many significant ones are dropped, not rounded.
constexpr std::size_t kSignificantDigits = 18;
/// Exponents are only read up to here; anything larger over- or underflows anyway.
constexpr long kExponentLimit = 100000;
/// The smallest magnitude that rounds to infinity in single precision: halfway
/// between the largest float and 2^128, where ties to even go up.
constexpr double kFloatOverflow = 0x1.ffffffp127;
constexpr std::int64_t kWholeLimit = std::int64_t{1} << 32;

/// Reads an entry from left to right, one byte at a time.
class EntryCursor {
  public:
    explicit EntryCursor(std::string_view text) : text_(text) {}

    int peek() const {
        return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : kEnd;
    }
    void advance() { ++pos_; }
    bool take(int c) {
        if (peek() != c) return false;
        advance();
        return true;
    }
    void skipBlanks() {
        while (peek() == kBlank) advance();
    }
    bool onlyBlanksLeft() {
        skipBlanks();
        return peek() == kEnd;
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::optional<unsigned> digitValue(int c, unsigned base) {
    unsigned value = 0;
    if (c >= '0' && c <= '9') {
        value = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
        value = static_cast<unsigned>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
        value = static_cast<unsigned>(c - 'a' + 10);
    } else {
        return std::nullopt;
    }
    if (value >= base) return std::nullopt;
    return value;
}

bool isDecimalDigit(int c) { return c >= '0' && c <= '9'; }

/// The type mark after a number, if one stands there.
std::optional<char> takeTypeMark(EntryCursor& in) {
    for (const char mark : {'!', '#', '%', '&'}) {
        if (in.take(mark)) return mark;
    }
    return std::nullopt;
}

bool fitsShort(std::int64_t value) { return value >= INT16_MIN && value <= INT16_MAX; }
bool fitsLong(std::int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; }

NumberReading finish(EntryCursor& in, float value) {
    if (!in.onlyBlanksLeft()) return {0.0F, Rejection::Plain};
    return {value, Rejection::None};
}

/// &H hexadecimal, &O or & octal. Digits beyond 32 bits keep only the low
/// 32 bits, and a prefix without digits reads as 0: both are accepted.
NumberReading parseRadix(EntryCursor& in) {
    in.advance();  // the "&"
    unsigned base = 8;
    if (in.take('H') || in.take('h')) {
        base = 16;
    } else if (!in.take('O')) {
        (void)in.take('o');
    }
    const bool negative = in.take('-');
    if (!negative) (void)in.take('+');

    std::uint32_t pattern = 0;
    while (const auto digit = digitValue(in.peek(), base)) {
        pattern = pattern * base + *digit;  // wraps past 32 bits
        in.advance();
    }
    if (negative) pattern = 0U - pattern;
    const std::int64_t value = pattern < 0x10000U
                                   ? std::int64_t{static_cast<std::int16_t>(pattern)}
                                   : std::int64_t{static_cast<std::int32_t>(pattern)};

    if (const auto mark = takeTypeMark(in); mark == '%' && !fitsShort(value)) {
        return {0.0F, Rejection::TypeMismatch};
    }
    return finish(in, static_cast<float>(value));
}

/// The decimal form as written: its significant digits and where the point goes.
struct DecimalNumber {
    bool negative = false;
    std::string significant;  ///< at most kSignificantDigits, no leading zero
    long scale = 0;           ///< the value is significant * 10^scale
    bool hasPoint = false;
    bool hasExponent = false;
    std::int64_t whole = 0;  ///< all mantissa digits, saturated past 32 bits
};

void addMantissaDigit(DecimalNumber& number, int c) {
    const int digit = c - '0';
    if (!number.hasPoint && number.whole < kWholeLimit) number.whole = number.whole * 10 + digit;
    if (number.significant.empty() && digit == 0) {
        if (number.hasPoint) --number.scale;
        return;
    }
    if (number.significant.size() < kSignificantDigits) {
        number.significant.push_back(static_cast<char>(c));
        if (number.hasPoint) --number.scale;
    } else if (!number.hasPoint) {
        ++number.scale;  // a dropped digit still counts for the magnitude
    }
}

/// Blanks anywhere inside the number are ignored.
DecimalNumber readDecimal(EntryCursor& in) {
    DecimalNumber number;
    in.skipBlanks();
    if (in.take('-')) {
        number.negative = true;
    } else {
        (void)in.take('+');
    }
    for (;;) {
        in.skipBlanks();
        const int c = in.peek();
        if (isDecimalDigit(c)) {
            addMantissaDigit(number, c);
        } else if (c == '.' && !number.hasPoint) {
            number.hasPoint = true;
        } else {
            break;
        }
        in.advance();
    }
    const int letter = in.peek();
    if (letter == 'E' || letter == 'e' || letter == 'D' || letter == 'd') {
        in.advance();
        number.hasExponent = true;
        in.skipBlanks();
        const bool negativeExponent = in.take('-');
        if (!negativeExponent) (void)in.take('+');
        long exponent = 0;
        for (in.skipBlanks(); isDecimalDigit(in.peek()); in.skipBlanks()) {
            if (exponent < kExponentLimit) exponent = exponent * 10 + (in.peek() - '0');
            in.advance();
        }
        number.scale += negativeExponent ? -exponent : exponent;
    }
    in.skipBlanks();
    return number;
}

/// The magnitude in double precision, correctly rounded from the kept digits.
/// No decimal point is used, so the locale cannot change the reading.
double magnitude(const DecimalNumber& number) {
    if (number.significant.empty()) return 0.0;
    const std::string digits = number.significant + "e" + std::to_string(number.scale);
    return std::strtod(digits.c_str(), nullptr);
}

NumberReading parseDecimal(EntryCursor& in) {
    const DecimalNumber number = readDecimal(in);
    const double size = magnitude(number);
    if (!(size < DBL_MAX) || size >= kFloatOverflow) return {0.0F, Rejection::Overflow};

    float value = static_cast<float>(size);
    // A negative zero, also one that underflowed, reads as 0.
    if (number.negative && value != 0.0F) value = -value;

    if (const auto mark = takeTypeMark(in); mark == '%' || mark == '&') {
        const std::int64_t whole = number.negative ? -number.whole : number.whole;
        const bool isWhole = !number.hasPoint && !number.hasExponent && fitsLong(whole);
        if (!isWhole || (mark == '%' && !fitsShort(whole))) return {0.0F, Rejection::TypeMismatch};
    }
    return finish(in, value);
}

}  // namespace

std::string_view rejectionMessage(Rejection rejection) {
    switch (rejection) {
        case Rejection::Overflow:
            return "Overflow";
        case Rejection::TypeMismatch:
            return "Type mismatch";
        case Rejection::None:
        case Rejection::Plain:
            break;
    }
    return {};
}

NumberReading parseNumber(std::string_view entry) {
    EntryCursor in(entry);
    in.skipBlanks();
    if (in.peek() == '&') return parseRadix(in);
    return parseDecimal(in);
}

}  // namespace kelvane
