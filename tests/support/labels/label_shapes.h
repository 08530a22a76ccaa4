#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace kelvane::labels {

/// How the fit and width rules lay a label's printable data out on the
/// printer's lines: the bytes after ESC "{" up to the end of the statement
/// that holds the data, written as a shape. "|" is a line end, "}" the closing
/// brace, "D<n>" the next n bytes of the data, "D" alone the rest of it.
///
/// The one table of shapes for the tests: the printer port's unit test walks
/// every length of it, the end-to-end tests build the printer's bytes from it.
struct ShapeRange {
    std::size_t column;  ///< the printer column at which the label starts: 0 or 4
    std::size_t from;    ///< the data lengths that the shape holds for
    std::size_t to;
    std::string_view shape;
};

/// Every length from 0 to kLongestData at both columns, each once.
std::span<const ShapeRange> shapeRanges();
inline constexpr std::size_t kLongestData = 240;

/// The shape for `length` bytes of data in a label starting at `column`;
/// throws std::invalid_argument outside the table.
std::string_view shapeFor(std::size_t column, std::size_t length);

/// The bytes that `shape` stands for with `data`.
std::string expandShape(std::string_view shape, std::string_view data);

}  // namespace kelvane::labels
