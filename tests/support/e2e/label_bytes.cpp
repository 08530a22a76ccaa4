/*
 * Builds the printer bytes a test expects for a label or a run of labels. The fixed commands are
 * here; the layout of data and line ends comes from the label shapes.
 */
#include "e2e/label_bytes.h"

#include <stdexcept>

#include "labels/label_shapes.h"

namespace kelvane::e2e {
namespace {

// The literal is split after \x1b where a B or A follows, as the compiler would otherwise read
// that letter as another hex digit.
constexpr std::string_view kBeforeData =
    "\x1bQ066\x1bM02\x1b?3\x1bS2\x1b"
    "B\x1b"
    "A13\x1b{";
constexpr std::string_view kAfterLineEnd =
    "\x1b"
    "E\x1bP01";

}  // namespace

std::string labelBytes(std::string_view data, LabelPlace place) {
    for (const char c : data) {
        // The cast keeps bytes from 128 up from counting as negative and being refused.
        if (static_cast<unsigned char>(c) < 32) {
            throw std::invalid_argument("the label table is for printable data only");
        }
    }
    const std::size_t column = place == LabelPlace::FirstOfRun ? 0 : 4;
    return std::string(kBeforeData) +
           labels::expandShape(labels::shapeFor(column, data.size()), data) +
           std::string(kAfterLineEnd);
}

std::string runBytes(std::initializer_list<std::string_view> data) {
    std::string out;
    // Only the first label is built for column 0; an empty list gives an empty string.
    LabelPlace place = LabelPlace::FirstOfRun;
    for (const std::string_view one : data) {
        out += labelBytes(one, place);
        place = LabelPlace::Later;
    }
    return out;
}

}  // namespace kelvane::e2e
