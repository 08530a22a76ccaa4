/*
 * Holds the table of label shapes and turns a shape plus data into printer bytes: shapeFor() picks
 * a shape by start column and data length, and expandShape() walks it one character at a time,
 * taking data from the front as it goes. The ranges of a column must stay free of gaps and
 * overlaps, since shapeFor() gives the first match and throws when none fits.
 */
#include "labels/label_shapes.h"

#include <stdexcept>

namespace kelvane::labels {

namespace {

// After ESC "{" the data starts at column 16 (the first label of a run) or
// 20 (every later one); the brace and the line end follow the data.
constexpr ShapeRange kRanges[] = {
    {0, 0, 62, "D}|"},
    {0, 63, 63, "D}||"},
    {0, 64, 64, "D|}|"},
    {0, 65, 78, "|D}|"},
    {0, 79, 79, "|D}||"},
    {0, 80, 80, "|D|}|"},
    {0, 81, 158, "|D80|D}|"},
    {0, 159, 159, "|D80|D}||"},
    {0, 160, 160, "|D80|D80|}|"},
    {0, 161, 238, "|D80|D80|D}|"},
    {0, 239, 239, "|D80|D80|D}||"},
    {0, 240, 240, "|D80|D80|D80|}|"},
    {4, 0, 58, "D}|"},
    {4, 59, 59, "D}||"},
    {4, 60, 60, "D|}|"},
    {4, 61, 78, "|D}|"},
    {4, 79, 79, "|D}||"},
    {4, 80, 80, "|D|}|"},
    {4, 81, 158, "|D80|D}|"},
    {4, 159, 159, "|D80|D}||"},
    {4, 160, 160, "|D80|D80|}|"},
    {4, 161, 238, "|D80|D80|D}|"},
    {4, 239, 239, "|D80|D80|D}||"},
    {4, 240, 240, "|D80|D80|D80|}|"},
};

}  // namespace

std::span<const ShapeRange> shapeRanges() { return kRanges; }

std::string_view shapeFor(std::size_t column, std::size_t length) {
    for (const ShapeRange& range : kRanges) {
        // Both ends are included: 60 bytes give "D}|" at column 0 but "D|}|" at column 4.
        if (range.column == column && range.from <= length && length <= range.to) {
            return range.shape;
        }
    }
    throw std::invalid_argument("no label shape for " + std::to_string(length) +
                                " bytes at column " + std::to_string(column));
}

std::string expandShape(std::string_view shape, std::string_view data) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = shape[i];
        if (c == '|') {
            out += "\r\n";
        } else if (c == '}') {
            out += '}';
        } else if (c == 'D') {
            std::size_t count = 0;
            bool counted = false;
            // Reads the digits after D as a decimal count and moves i past them, so the outer loop
            // does not meet them again.
            while (i + 1 < shape.size() && shape[i + 1] >= '0' && shape[i + 1] <= '9') {
                count = count * 10 + static_cast<std::size_t>(shape[++i] - '0');
                counted = true;
            }
            // A bare D takes what is left: with 100 bytes, "|D80|D}|" puts 80 on one line and 20
            // with the brace on the next.
            if (!counted) count = data.size() - next;
            out += data.substr(next, count);
            next += count;
        }
    }
    return out;
}

}  // namespace kelvane::labels
