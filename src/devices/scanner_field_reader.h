#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvane {

/// Where the field reader takes its characters from, one at a time.
class ScannerCharacters {
  public:
    virtual ~ScannerCharacters() = default;
    /// The next character; blocks until there is one.
    virtual std::uint8_t takeCharacter() = 0;
    /// Hands a character back: the next takeCharacter() returns it first.
    virtual void pushBack(std::uint8_t character) = 0;
};

/// The longest text collected for one field. A scanner that never sends a field
/// end would otherwise make the field grow without bound.
inline constexpr std::size_t kLongestScannerField = 32767;

struct ScannerField {
    std::string text;
    bool tooLong = false;  ///< more than kLongestScannerField bytes were collected
};

/// Reads one field: it ends at a CR or a comma; LF runs, a CR right after them
/// and NUL are dropped; a quoted field holds commas, CR and LF; leading blanks
/// and tabs and trailing blanks are not part of it. Takes nothing after the
/// field's end, except that a character after a closing quote (and its blanks)
/// that is not a comma or a CR is pushed back for the next field. On a field
/// that grows too long it stops taking at once.
ScannerField readScannerField(ScannerCharacters& source);

}  // namespace kelvane
