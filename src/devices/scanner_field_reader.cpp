#include "devices/scanner_field_reader.h"

#include "interfaces/ascii.h"

namespace kelvane {

namespace {

using ascii::kBlank;
using ascii::kCarriageReturn;
using ascii::kLineFeed;
using ascii::kNul;
using ascii::kTab;
constexpr std::uint8_t kQuote = 0x22;
constexpr std::uint8_t kComma = 0x2C;

/// The collected text, bounded so that a scanner without a field end cannot
/// take all memory.
class Collected {
  public:
    /// False once the bound is passed.
    bool add(std::uint8_t c) {
        if (text_.size() == kLongestScannerField) return false;
        text_.push_back(static_cast<char>(c));
        return true;
    }
    std::string& text() { return text_; }

  private:
    std::string text_;
};

/// Unquoted: up to CR or comma. `c` is the field's first character.
bool collectUnquoted(ScannerCharacters& source, std::uint8_t c, Collected& collected) {
    while (true) {
        if (c == kCarriageReturn || c == kComma) return true;
        if (c == kLineFeed) {
            do {
                c = source.takeCharacter();
            } while (c == kLineFeed);
            // A CR right after the LFs is dropped and ends nothing.
            if (c == kCarriageReturn) c = source.takeCharacter();
            continue;
        }
        if (c != kNul && !collected.add(c)) return false;
        c = source.takeCharacter();
    }
}

/// Quoted: the opening quote and everything but NUL up to the closing quote,
/// then blanks, then a comma or CR ends the field and anything else is pushed back.
bool collectQuoted(ScannerCharacters& source, Collected& collected) {
    collected.add(kQuote);
    for (std::uint8_t c = source.takeCharacter(); c != kQuote; c = source.takeCharacter()) {
        if (c != kNul && !collected.add(c)) return false;
    }
    std::uint8_t c = source.takeCharacter();
    while (c == kBlank) c = source.takeCharacter();
    if (c != kComma && c != kCarriageReturn) source.pushBack(c);
    return true;
}

/// Leading blanks and tabs go; a text that then starts with a quote gives what
/// follows it up to the next quote, any other text loses its trailing blanks.
std::string cleaned(const std::string& text) {
    std::size_t start = 0;
    const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    while (start < text.size() && (at(start) == kBlank || at(start) == kTab)) ++start;
    if (start < text.size() && at(start) == kQuote) {
        const std::size_t from = start + 1;
        const std::size_t close = text.find(static_cast<char>(kQuote), from);
        return text.substr(from, close == std::string::npos ? std::string::npos : close - from);
    }
    std::size_t end = text.size();
    while (end > start && at(end - 1) == kBlank) --end;
    return text.substr(start, end - start);
}

}  // namespace

ScannerField readScannerField(ScannerCharacters& source) {
    std::uint8_t first = source.takeCharacter();
    while (first == kBlank) first = source.takeCharacter();
    Collected collected;
    const bool complete = first == kQuote ? collectQuoted(source, collected)
                                          : collectUnquoted(source, first, collected);
    if (!complete) return ScannerField{{}, true};
    return ScannerField{cleaned(collected.text()), false};
}

}  // namespace kelvane
