#pragma once

#include <cstdint>

namespace kelvane {

/// The ASCII bytes that the screen, the scanner's fields, the printer's
/// statements and the terminal's sequences name, defined once.
namespace ascii {
inline constexpr std::uint8_t kNul = 0x00;
inline constexpr std::uint8_t kBell = 0x07;
inline constexpr std::uint8_t kBackspace = 0x08;
inline constexpr std::uint8_t kTab = 0x09;
inline constexpr std::uint8_t kLineFeed = 0x0A;
inline constexpr std::uint8_t kCarriageReturn = 0x0D;
inline constexpr std::uint8_t kEscape = 0x1B;
/// The blank, the first byte that is not a control byte.
inline constexpr std::uint8_t kBlank = 0x20;
inline constexpr std::uint8_t kDelete = 0x7F;
}  // namespace ascii

}  // namespace kelvane
