#include "e2e/label_bytes.h"

#include <stdexcept>

namespace kelvane::e2e {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBeforeData =
    "\x1bQ066\x1bM02\x1b?3\x1bS2\x1b"
    "B\x1b"
    "A13\x1b{";
constexpr std::string_view kAfterLineEnd =
    "\x1b"
    "E\x1bP01";
constexpr std::size_t kWidth = 80;
/// Printable bytes of the commands before the data: "Q066M02?3S2BA13{".
constexpr std::size_t kPrintableBeforeData = 16;

}  // namespace

std::string labelBytes(std::string_view data, LabelPlace place) {
    for (const char c : data) {
        if (static_cast<unsigned char>(c) < 32) {
            throw std::invalid_argument("the label table is for printable data only");
        }
    }
    const std::size_t start = place == LabelPlace::FirstOfRun ? 0 : 4;
    const std::size_t dataColumn = start + kPrintableBeforeData;
    std::string out(kBeforeData);

    // Where the printer line stands after the data: the data either fits behind
    // ESC "{" or starts on a line of its own, broken after every 80th byte.
    std::size_t column = 0;
    if (data.size() <= kWidth - dataColumn) {
        out += data;
        column = dataColumn + data.size();
        if (column == kWidth) {
            out += kLineEnd;
            column = 0;
        }
    } else {
        out += kLineEnd;
        for (std::size_t at = 0; at < data.size(); at += kWidth) {
            const std::string_view line = data.substr(at, kWidth);
            out += line;
            column = line.size();
            if (column == kWidth) {
                out += kLineEnd;
                column = 0;
            }
        }
    }
    // "}" fits after any data that left room; in the last column it brings the
    // automatic line end before the statement's own.
    out += '}';
    if (column + 1 == kWidth) out += kLineEnd;
    out += kLineEnd;
    out += kAfterLineEnd;
    return out;
}

std::string runBytes(std::initializer_list<std::string_view> data) {
    std::string out;
    LabelPlace place = LabelPlace::FirstOfRun;
    for (const std::string_view one : data) {
        out += labelBytes(one, place);
        place = LabelPlace::Later;
    }
    return out;
}

}  // namespace kelvane::e2e
