#pragma once

#include <string_view>

namespace kelvane {

/// Why an entry did not convert. Plain rejections show only "Redo from start".
enum class Rejection {
    None,
    Plain,
    Overflow,
    TypeMismatch,
};

/// The text shown before "Redo from start", empty for a plain rejection.
std::string_view rejectionMessage(Rejection rejection);

struct NumberReading {
    float value = 0.0F;
    Rejection rejection = Rejection::None;

    bool accepted() const { return rejection == Rejection::None; }
};

/// Converts a keyboard entry into a single-precision number: the radix forms
/// (&H, &O, &), the decimal form with blanks inside, an optional type mark
/// (! # % &) and trailing blanks.
NumberReading parseNumber(std::string_view entry);

}  // namespace kelvane
