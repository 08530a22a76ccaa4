/*
 * Turns a label's data into a printable job name of at most kLongestJobName characters.
 */
#include "platform/printer/job_name.h"

#include "platform/system/printable_text.h"

namespace kelvane {

std::string jobNameFor(std::string_view data) {
    if (data.empty()) return "(no data)";
    constexpr std::string_view kCut = "...";
    std::string name;
    std::size_t fitsWithCut = 0;  // the length of `name` at the last point where "..." still fits
    for (const char c : data) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte <= 126 && byte != '\\') {
            name += c;
        } else {
            appendEscapedByte(name, byte);
        }
        // Cutting at fitsWithCut keeps each \xNN whole and leaves room for the dots. A name of
        // exactly the longest length is returned uncut.
        if (name.size() > kLongestJobName) return name.substr(0, fitsWithCut) + std::string(kCut);
        if (name.size() + kCut.size() <= kLongestJobName) fitsWithCut = name.size();
    }
    return name;
}

}  // namespace kelvane
