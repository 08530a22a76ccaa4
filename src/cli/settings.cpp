/*
 * Turns the command line and the environment into checked settings, or into an exit status when
 * there is nothing to run. CLI11 only collects the raw option texts; precedence, value checks and
 * message wording are done here. For each value the option wins over the environment variable,
 * which wins over the default. A bad value is thrown as UsageError from the check that finds it,
 * and parseSettings turns it, like the parser's own errors, into one message followed by the usage
 * lines. Devices are judged here by the form of their setting.
 */
#include "cli/settings.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdlib>
#include <ostream>
#include <string_view>

#include "platform/printer/printer_forms.h"
#include "platform/system/printable_text.h"
#include "platform/system/socket_setting.h"
#include "version.h"

namespace kelvane {

namespace {

constexpr int kUsageStatus = 2;
// The same limit is written out in the help and in kPauseExpected; change them together.
constexpr int kLongestPauseMs = 600000;

constexpr std::string_view kUsage =
    "Usage: kelvane [--scanner DEVICE] [--printer DEVICE] [--pause-ms N]\n"
    "               [--log-data yes|no] [--check | --check-settings]\n"
    "       kelvane --list-devices | --help | --version\n";

constexpr std::string_view kHelpBeforePrinter =
    "Prints barcode labels from a serial barcode scanner or from the keyboard.\n"
    "\n"
    "Options:\n"
    "  --scanner DEVICE  the scanner's serial line: a tty such as /dev/ttyUSB0 or\n"
    "                    /dev/serial/by-id/..., or socket://HOST:PORT for a network\n"
    "                    serial server (default /dev/ttyS0)\n"
    "  --printer DEVICE  the label printer (default /dev/lp0), one of:\n";

// After the printer's forms.
constexpr std::string_view kHelpAfterPrinter =
    "  --pause-ms N      how long the title and closing screens stay, in milliseconds,\n"
    "                    0 to 600000 (default 1000)\n"
    "  --log-data yes|no whether the system journal's entry of each label holds its\n"
    "                    data (default yes; its length is always there)\n"
    "  --check           open the printer and the scanner as the program does, send\n"
    "                    nothing, print one line for each, and exit\n"
    "  --check-settings  read the settings as a run does, open nothing, print nothing\n"
    "                    and exit: status 0, or 2 and the message of a malformed one\n"
    "  --list-devices    list the printers and scanners found on this machine, one a\n"
    "                    line: the value for --printer or --scanner, a tab, printer or\n"
    "                    scanner, a tab, what it is and whether this user may open it\n"
    "  --help            show this help and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "Environment (an option given on the command line wins):\n"
    "  KELVANE_SCANNER   as --scanner\n"
    "  KELVANE_PRINTER   as --printer\n"
    "  KELVANE_PAUSE_MS  as --pause-ms\n"
    "  KELVANE_LOG_DATA  as --log-data\n"
    "  KELVANE_PRINTER_TRUST\n"
    "                    the folder of the print servers' certificates that the site\n"
    "                    trusts, for ipps:// (default /etc/kelvane/printer-trust)\n"
    "\n"
    "Exit status:\n"
    "  0    normal end (menu option 3 or 4), or --check found both devices usable\n"
    "  2    bad usage: an unknown option or a malformed value\n"
    "  5    Illegal function call      7    Out of memory\n"
    "  14   Out of string space        24   Device timeout (printer not ready)\n"
    "  25   Device fault (printer)     27   Out of paper\n"
    "  57   Device I/O error           62   Input past end of file\n"
    "  68   Device unavailable         69   Communication-buffer overflow (scanner)\n"
    "  70   Permission denied (printer in use, not in its group, or an untrusted\n"
    "       ipps:// server)\n"
    "  129  ended by SIGHUP, or the terminal went away\n"
    "  130  ended by the break key (Ctrl-C)\n"
    "  143  ended by SIGTERM\n";

// Carries a finished message, without the program's name, from any check up to parseSettings.
struct UsageError {
    std::string message;
};

// What each value setting expects, for the messages of a missing or malformed value.
constexpr std::string_view kScannerExpected =
    "a serial line such as /dev/ttyUSB0, or socket://HOST:PORT";
constexpr std::string_view kPauseExpected = "a number of milliseconds from 0 to 600000";
constexpr std::string_view kLogDataExpected = "yes or no";

// A setting's value as a message quotes it: control bytes written out.
std::string quotedValue(std::string_view value) { return "'" + printableText(value) + "'"; }

// The setting is named as the user gave it, option or variable, for example: --pause-ms: expected
// a number of milliseconds from 0 to 600000, not '5s'.
UsageError malformed(std::string_view setting, std::string_view expected, std::string_view value) {
    return UsageError{std::string(setting) + ": expected " + std::string(expected) + ", not " +
                      quotedValue(value)};
}

int parsePause(std::string_view text, std::string_view setting) {
    int value = 0;
    const auto* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that is no digit, so "500ms" is refused because the
    // end was not reached. "99999999999" fails through ec as out of range, and "-5" is read as a
    // number and refused by the lower bound. Leading blanks and a plus sign are refused too.
    if (text.empty() || ec != std::errc() || at != end || value < 0 || value > kLongestPauseMs) {
        throw malformed(setting, kPauseExpected, text);
    }
    return value;
}

bool parseYesNo(std::string_view text, std::string_view setting) {
    // The match is exact: "Yes" or "1" is malformed.
    if (text == "yes") return true;
    if (text == "no") return false;
    throw malformed(setting, kLogDataExpected, text);
}

// The scanner's line must be named; a socket:// setting must name a host and a port.
void checkScannerSetting(const std::string& value, std::string_view setting) {
    if (value.empty()) throw malformed(setting, kScannerExpected, value);
    // Any other non-empty text passes as a device path; whether it exists is not looked at here.
    if (!isSocketSetting(value)) return;
    // The problem comes back as the words for what was expected, ready for the message.
    if (const auto expected = socketSettingProblem(value, true)) {
        throw malformed(setting, *expected, value);
    }
}

// A printer setting as its form checks it.
void checkPrinterSetting(const std::string& value, std::string_view setting) {
    const std::optional<FormProblem> problem = printerFormOf(value).check(value);
    if (!problem) return;
    // The form can ask that its value stay out of the message; then its words stand alone as the
    // whole explanation. Keep this test ahead of malformed, which quotes the value.
    if (!problem->showValue) throw UsageError{std::string(setting) + ": " + problem->words};
    throw malformed(setting, problem->words, value);
}

// The help's list of the printer's forms: each form, and below it what it is,
// in lines that end before the 80th column.
std::string printerFormsHelp() {
    constexpr std::string_view kFormIndent = "                    ";
    constexpr std::string_view kAboutIndent = "                        ";
    constexpr std::size_t kWidth = 79;
    std::string help;
    for (const PrinterForm& form : printerForms()) {
        help.append(kFormIndent).append(form.words).append("\n");
        std::string line(kAboutIndent);
        std::string_view about = form.about;
        while (!about.empty()) {
            const std::size_t end = about.find(' ');
            const std::string_view word = about.substr(0, end);
            about = end == std::string_view::npos ? std::string_view() : about.substr(end + 1);
            // A line longer than its indent already holds a word, so the break is never made
            // before the first one; a word too long for the line therefore stands alone, uncut.
            // The added 1 is the blank between words.
            if (line.size() > kAboutIndent.size() && line.size() + 1 + word.size() > kWidth) {
                help.append(line).append("\n");
                line = kAboutIndent;
            }
            if (line.size() > kAboutIndent.size()) line += ' ';
            line += word;
        }
        help.append(line).append("\n");
    }
    return help;
}

// A device setting and the name it was given by: the option when there is one,
// else the environment variable, else the default.
struct DeviceSetting {
    std::string value;
    // A view, not a copy: the name must outlive this struct, as the string literals passed by
    // parseSettings do.
    std::string_view givenBy;
};

DeviceSetting deviceSetting(const std::optional<std::string>& option, std::string_view optionName,
                            const EnvironmentLookup& env, const char* variable,
                            const std::string& fallback) {
    if (option) return {*option, optionName};
    // A variable that is set but empty counts as given when the lookup reports it so, as
    // processEnvironment does. An empty KELVANE_SCANNER is thus a malformed value and does not
    // fall back to the default.
    if (auto value = env(variable)) return {*value, variable};
    return {fallback, optionName};
}

// The command line parser's errors, in the program's words: which setting, and
// what it expects.
std::string parseErrorMessage(const CLI::ParseError& error, const CLI::App& app) {
    // The handler catches the parser's base class, so the concrete type has to be asked for here.
    // Left-over arguments are told apart by their first character: "-x" is an unknown option,
    // "lp0" an unexpected argument. Just the first one is named.
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        const auto extras = app.remaining();
        const std::string first = extras.empty() ? std::string() : extras.front();
        if (first.starts_with("-")) return "unknown option " + quotedValue(first) + " (see --help)";
        return "unexpected argument " + quotedValue(first) + ": settings are options (see --help)";
    }
    // From here on the cause is recognised by the library's message text, which is expected to
    // begin with the option's name and a colon. If that wording changes, the general message at
    // the end is what remains.
    const std::string what = error.what();
    struct ValueOption {
        std::string_view name;
        std::string_view expected;
    };
    // Kept in a named string because the table below holds only views of it.
    const std::string printerExpected = printerSettingExpected();
    for (const ValueOption option :
         {ValueOption{"--scanner", kScannerExpected}, ValueOption{"--printer", printerExpected},
          ValueOption{"--pause-ms", kPauseExpected}, ValueOption{"--log-data", kLogDataExpected}}) {
        if (!what.starts_with(std::string(option.name) + ":")) continue;
        // A repeated option and a missing value can arrive as the same exception type; the "At
        // Most" in the text marks the repetition.
        if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr &&
            what.find("At Most") != std::string::npos) {
            return std::string(option.name) + ": given more than once";
        }
        return std::string(option.name) + ": no value; expected " + std::string(option.expected);
    }
    for (const std::string_view flag :
         {"--check", "--check-settings", "--list-devices", "--help", "--version"}) {
        // The colon is part of the match, so that "--check" does not also claim a message about
        // "--check-settings".
        if (what.starts_with(std::string(flag) + ":")) {
            return std::string(flag) + ": takes no value";
        }
    }
    return "cannot read the command line (see --help)";
}

}  // namespace

std::optional<std::string> processEnvironment(const char* name) {
    // getenv gives null for an unset variable only, so a variable set to nothing comes back as an
    // empty string. The value is copied, so later changes to the environment do not touch it.
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

SettingsOutcome parseSettings(int argc, const char* const* argv, const EnvironmentLookup& env,
                              std::ostream& out, std::ostream& err) {
    CLI::App app{"kelvane", "kelvane"};
    app.set_help_flag();  // our own --help, in the layout above
    // Optionals, so that an option not given can be told from one given an empty value; only the
    // former lets the environment speak.
    std::optional<std::string> scanner;
    std::optional<std::string> printer;
    std::optional<std::string> pause;
    std::optional<std::string> logData;
    bool help = false;
    bool version = false;
    bool check = false;
    bool listDevices = false;
    bool checkSettings = false;
    app.add_option("--scanner", scanner);
    app.add_option("--printer", printer);
    app.add_option("--pause-ms", pause);
    app.add_option("--log-data", logData);
    app.add_flag("--check", check);
    app.add_flag("--list-devices", listDevices);
    app.add_flag("--check-settings", checkSettings);
    // The name is free for this flag only because the library's own help flag was removed above.
    app.add_flag("--help,-h", help);
    app.add_flag("--version", version);
    app.allow_extras(false);

    try {
        app.parse(argc, argv);
        // Help and version are answered before any setting is read, so a malformed environment
        // variable cannot keep them from being shown. An error in the command line itself still
        // comes first, since parse has thrown by then. With both flags, help wins.
        if (help) {
            out << kUsage << '\n' << kHelpBeforePrinter << printerFormsHelp() << kHelpAfterPrinter;
            return {std::nullopt, 0};
        }
        if (version) {
            out << "kelvane " << kProgramVersion << '\n';
            return {std::nullopt, 0};
        }
        Settings settings;
        settings.check = check;
        settings.listDevices = listDevices;
        settings.checkSettings = checkSettings;
        // The settings object still holds its defaults here, and they serve as the fallback.
        const DeviceSetting scannerSetting =
            deviceSetting(scanner, "--scanner", env, "KELVANE_SCANNER", settings.scanner);
        const DeviceSetting printerSetting =
            deviceSetting(printer, "--printer", env, "KELVANE_PRINTER", settings.printer);
        // When the option is given the variable is not even looked up, so a malformed
        // KELVANE_PAUSE_MS does no harm beside a good --pause-ms.
        if (pause) {
            settings.pauseMs = parsePause(*pause, "--pause-ms");
        } else if (auto value = env("KELVANE_PAUSE_MS")) {
            settings.pauseMs = parsePause(*value, "KELVANE_PAUSE_MS");
        }
        // The first failed check ends the reading, so one problem is reported at a time: the
        // pause, then the scanner, the printer and the log choice. A default passes through the
        // same checks as a given value.
        checkScannerSetting(scannerSetting.value, scannerSetting.givenBy);
        checkPrinterSetting(printerSetting.value, printerSetting.givenBy);
        settings.scanner = scannerSetting.value;
        settings.printer = printerSetting.value;
        if (logData) {
            settings.logData = parseYesNo(*logData, "--log-data");
        } else if (auto value = env("KELVANE_LOG_DATA")) {
            settings.logData = parseYesNo(*value, "KELVANE_LOG_DATA");
        }
        return {settings, 0};
    } catch (const CLI::ParseError& e) {
        // The app is still needed here for its left-over arguments, which is why it is declared
        // outside the try block.
        err << "kelvane: " << parseErrorMessage(e, app) << '\n' << kUsage;
    } catch (const UsageError& e) {
        err << "kelvane: " << e.message << '\n' << kUsage;
    }
    // Both handlers end here: no settings, and the status for bad usage.
    return {std::nullopt, kUsageStatus};
}

}  // namespace kelvane
