#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace kelvane {

/// The program's settings: each an option and an environment variable; the
/// option wins.
struct Settings {
    std::string scanner = "/dev/ttyS0";  ///< --scanner / KELVANE_SCANNER
    std::string printer = "/dev/lp0";    ///< --printer / KELVANE_PRINTER
    int pauseMs = 1000;                  ///< --pause-ms / KELVANE_PAUSE_MS
    bool check = false;                  ///< --check: open both devices, report, send nothing
    bool logData = true;                 ///< --log-data / KELVANE_LOG_DATA: labels' data in the log
    bool listDevices = false;            ///< --list-devices: the printers and scanners found
    bool checkSettings = false;          ///< --check-settings: read the settings, open nothing
};

/// What the command line asks for: run with the settings, or exit at once
/// (after --help, --version or a usage error) with the status.
struct SettingsOutcome {
    std::optional<Settings> settings;
    int exitStatus = 0;
};

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

/// Reads the options and the environment. --help and --version print to `out`;
/// a usage error prints one line and the usage to `err` and gives status 2.
SettingsOutcome parseSettings(int argc, const char* const* argv, const EnvironmentLookup& env,
                              std::ostream& out, std::ostream& err);

/// The process environment.
std::optional<std::string> processEnvironment(const char* name);

}  // namespace kelvane
