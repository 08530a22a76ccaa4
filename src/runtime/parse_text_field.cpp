#include "runtime/parse_text_field.h"

namespace kelvane {

namespace {
constexpr char kBlank = ' ';
constexpr char kQuote = '"';
constexpr char kComma = ',';
}  // namespace

std::optional<std::string> parseTextField(std::string_view entry) {
    const std::size_t start = entry.find_first_not_of(kBlank);
    if (start == std::string_view::npos) return std::string();
    std::string_view rest = entry.substr(start);

    if (rest.front() == kQuote) {
        rest.remove_prefix(1);
        const std::size_t close = rest.find(kQuote);
        if (close == std::string_view::npos) return std::string(rest);
        // After the closing quote only blanks may follow.
        if (rest.find_first_not_of(kBlank, close + 1) != std::string_view::npos) {
            return std::nullopt;
        }
        return std::string(rest.substr(0, close));
    }

    // A comma would start a second field, which a single text cannot take.
    if (rest.find(kComma) != std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(0, rest.find_last_not_of(kBlank) + 1));
}

}  // namespace kelvane
