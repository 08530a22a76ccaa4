/*
 * Translates a character into the names of the keys to press together, using arithmetic for
 * letters and digits and two tables for the shifted digits and punctuation. The order of the
 * result matters to `Machine`, which presses the keys from first to last and releases them in
 * reverse on the USB keyboard.
 */
#include "machine/key_codes.h"

#include <stdexcept>
#include <string_view>

namespace kelvane::machine {
namespace {

/// The keys of the punctuation characters: unshifted, then shifted.
struct Punctuation {
    char plain;
    char shifted;
    const char* key;
};

constexpr Punctuation kPunctuation[] = {
    {'-', '_', "minus"},         {'=', '+', "equal"},      {'[', '{', "bracket_left"},
    {']', '}', "bracket_right"}, {';', ':', "semicolon"},  {'\'', '"', "apostrophe"},
    {'`', '~', "grave_accent"},  {'\\', '|', "backslash"}, {',', '<', "comma"},
    {'.', '>', "dot"},           {'/', '?', "slash"},
};

/// The shifted characters of the digit keys, from 0 to 9.
constexpr std::string_view kShiftedDigits = ")!@#$%^&*(";

}  // namespace

std::vector<std::string> keysFor(char character) {
    if (character >= 'a' && character <= 'z') return {std::string(1, character)};
    if (character >= 'A' && character <= 'Z') {
        return {"shift", std::string(1, static_cast<char>(character - 'A' + 'a'))};
    }
    if (character >= '0' && character <= '9') return {std::string(1, character)};
    // The position in the string is the digit itself: '%' stands at index 5, which gives shift and
    // "5".
    if (const auto digit = kShiftedDigits.find(character); digit != std::string_view::npos) {
        return {"shift", std::to_string(digit)};
    }
    for (const Punctuation& key : kPunctuation) {
        if (character == key.plain) return {key.key};
        if (character == key.shifted) return {"shift", key.key};
    }
    // Enter is '\r' alone; '\n' has no entry and throws.
    switch (character) {
        case ' ':
            return {"spc"};
        case '\r':
            return {"ret"};
        case '\x1b':
            return {"esc"};
        default:
            break;
    }
    // `std::to_string` turns the `char` into its number, so an unprintable character stays
    // readable in the message: '\n' appears as 10.
    throw std::invalid_argument("no key types the character " + std::to_string(character));
}

}  // namespace kelvane::machine
