#pragma once

#include <string>

namespace kelvane {

/// The display text of a single-precision number: the sign position ("-" or a
/// blank), the digits rounded to 7 significant digits in fixed or exponent
/// form, and one trailing blank. " 1 ", "-3.5 ", " .5 ", " 1.234568E+07 ".
std::string formatNumber(float value);

}  // namespace kelvane
