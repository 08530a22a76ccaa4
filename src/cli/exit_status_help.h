#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kelvane {

/// An exit status that is not one of the errors (kRuntimeErrors), as the help
/// says it.
struct ExitStatusNote {
    int status;
    std::string_view words;
};

/// In the order of their numbers; the errors' numbers stand between 2 and 129.
inline constexpr std::array<ExitStatusNote, 5> kOtherExitStatuses = {{
    {0, "normal end (menu option 3 or 4), or --check found both devices usable"},
    {2, "bad usage: an unknown option or a malformed value"},
    {129, "ended by SIGHUP, or the terminal went away"},
    {130, "ended by the break key (Ctrl-C)"},
    {143, "ended by SIGTERM"},
}};

/// The help's "Exit status:" block: every status in the order of the numbers,
/// two errors a line where both fit.
std::string exitStatusHelp();

}  // namespace kelvane
