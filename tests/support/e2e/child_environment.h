#pragma once

#include <string>
#include <vector>

#include "e2e/process_options.h"

namespace kelvane::e2e {

/// The environment a started program gets, as NAME=VALUE texts: the test's
/// own without what would make a run depend on the machine (TERM, the locale,
/// TZ, preloads, KELVANE_* settings), then the defaults TERM=xterm-256color and
/// LANG=C.UTF-8, then the options' additions, which replace what they name.
std::vector<std::string> buildEnvironment(const ProcessOptions& options);

}  // namespace kelvane::e2e
