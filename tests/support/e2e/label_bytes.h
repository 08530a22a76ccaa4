#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace kelvane::e2e {

/// The printer column at which a label starts: the first label of a run at 0,
/// every later one at 4 (the printable bytes of ESC "E" and ESC "P01").
enum class LabelPlace { FirstOfRun, Later };

/// The bytes the printer receives for one label whose data is all printable
/// (up to labels::kLongestData bytes): the 23 command bytes up to ESC "{",
/// the data, "}" and the line ends as the table of label shapes lays them
/// out, ESC "E" and ESC "P01".
std::string labelBytes(std::string_view data, LabelPlace place);

/// The bytes of consecutive labels of one run, the first at column 0.
std::string runBytes(std::initializer_list<std::string_view> data);

}  // namespace kelvane::e2e
