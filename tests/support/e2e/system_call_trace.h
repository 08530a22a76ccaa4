#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/process_options.h"

namespace kelvane::e2e {

/// strace's path, or empty when it is not installed.
std::string straceProgram();

/// The same run under `strace -f -o output` with `straceArguments` (which
/// calls, how shown) before the program's own arguments.
ProcessOptions underStrace(ProcessOptions options, const std::string& output,
                           const std::vector<std::string>& straceArguments);

/// How many calls of `call` a trace of `strace -f -y` holds whose arguments
/// name a descriptor of `path` (shown by strace as "3</dev/null>"); an empty
/// `path` counts them all.
std::size_t callsNaming(const std::string& trace, std::string_view call, std::string_view path);

}  // namespace kelvane::e2e
