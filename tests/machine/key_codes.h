#pragma once

#include <string>
#include <vector>

namespace kelvane::machine {

/// The keys, as QEMU's key codes (qcodes), that a US keyboard presses
/// together for one character: the character's key, with "shift" first where
/// it takes Shift. Enter for '\r', "esc" for ESC. Throws for a character that
/// no key of such a keyboard types.
std::vector<std::string> keysFor(char character);

}  // namespace kelvane::machine
