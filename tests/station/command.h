#pragma once

#include <string>
#include <vector>

namespace kelvane::station {

/// What a finished command gave: its exit status (128 + the signal when one
/// ended it) and everything it wrote to standard output and standard error.
struct CommandResult {
    int status = -1;
    std::string output;
};

/// Runs `arguments` (the first found on PATH) with no standard input and
/// waits for it; throws std::runtime_error when it cannot be started.
CommandResult runCommand(const std::vector<std::string>& arguments);

/// The full path of `name` on PATH; throws when there is none.
std::string findProgram(const std::string& name);

}  // namespace kelvane::station
