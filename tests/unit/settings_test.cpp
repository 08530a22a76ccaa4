#include "cli/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kelvane {
namespace {

struct Parsed {
    SettingsOutcome outcome;
    std::string out;
    std::string err;
};

// A printer's path of 1100 bytes: longer than libcups's buffer of a URI.
const std::string kLongResourceText = "ipp://printhost/" + std::string(1100, 'p');
const char* const kLongResource = kLongResourceText.c_str();

Parsed parse(std::vector<const char*> args, std::map<std::string, std::string> environment = {}) {
    args.insert(args.begin(), "kelvane");
    std::ostringstream out;
    std::ostringstream err;
    const auto lookup = [&](const char* name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        if (found == environment.end()) return std::nullopt;
        return found->second;
    };
    Parsed run{parseSettings(static_cast<int>(args.size()), args.data(), lookup, out, err), "", ""};
    run.out = out.str();
    run.err = err.str();
    return run;
}

TEST(Settings, DefaultsWithoutOptionsOrEnvironment) {
    const Parsed run = parse({});
    ASSERT_TRUE(run.outcome.settings);
    EXPECT_EQ(run.outcome.settings->scanner, "/dev/ttyS0");
    EXPECT_EQ(run.outcome.settings->printer, "/dev/lp0");
    EXPECT_EQ(run.outcome.settings->pauseMs, 1000);
    EXPECT_FALSE(run.outcome.settings->check);
    EXPECT_TRUE(run.outcome.settings->logData);
}

TEST(Settings, LogDataIsYesOrNoAndTheOptionWins) {
    const Parsed fromEnvironment = parse({}, {{"KELVANE_LOG_DATA", "no"}});
    ASSERT_TRUE(fromEnvironment.outcome.settings);
    EXPECT_FALSE(fromEnvironment.outcome.settings->logData);
    const Parsed withOption = parse({"--log-data", "yes"}, {{"KELVANE_LOG_DATA", "no"}});
    ASSERT_TRUE(withOption.outcome.settings);
    EXPECT_TRUE(withOption.outcome.settings->logData);
    EXPECT_FALSE(parse({"--log-data=no"}).outcome.settings->logData);
}

TEST(Settings, EnvironmentIsUsedAndTheOptionWins) {
    const std::map<std::string, std::string> environment = {
        {"KELVANE_SCANNER", "/dev/ttyUSB0"},
        {"KELVANE_PRINTER", "socket://printer.local"},
        {"KELVANE_PAUSE_MS", "20"}};
    const Parsed fromEnvironment = parse({}, environment);
    ASSERT_TRUE(fromEnvironment.outcome.settings);
    EXPECT_EQ(fromEnvironment.outcome.settings->scanner, "/dev/ttyUSB0");
    EXPECT_EQ(fromEnvironment.outcome.settings->printer, "socket://printer.local");
    EXPECT_EQ(fromEnvironment.outcome.settings->pauseMs, 20);

    const Parsed withOptions =
        parse({"--scanner", "/dev/ttyACM0", "--printer=/dev/usb/lp0", "--pause-ms", "0", "--check"},
              environment);
    ASSERT_TRUE(withOptions.outcome.settings);
    EXPECT_EQ(withOptions.outcome.settings->scanner, "/dev/ttyACM0");
    EXPECT_EQ(withOptions.outcome.settings->printer, "/dev/usb/lp0");
    EXPECT_EQ(withOptions.outcome.settings->pauseMs, 0);
    EXPECT_TRUE(withOptions.outcome.settings->check);
}

TEST(Settings, UsageErrorsGiveOneLineTheUsageAndStatusTwo) {
    const std::vector<std::vector<const char*>> cases = {
        {"--bogus"},
        {"--pause-ms", "abc"},
        {"--pause-ms", "-1"},
        {"--pause-ms", "600001"},
        {"--pause-ms"},
        {"--printer", "socket://"},
        {"--printer", "socket://host:0"},
        {"--printer", "socket://host:70000"},
        {"--printer", "socket://[::1"},
        {"--printer", "ipp://"},
        {"--printer", "ipp://host"},  // no path: no printer named
        {"--printer", "ipp://host/"},
        {"--printer", "ipp://host:0/printers/a"},
        {"--printer", "ipp://host:70000/printers/a"},
        {"--printer", "ipps://:631/printers/a"},
        // Ports past what an int holds, which libcups would cut to another port.
        {"--printer", "ipp://127.0.0.1:4294985897/printers/a"},
        {"--printer", "ipps://[::1]:4294967927/ipp/print"},
        {"--printer", "ipp://host:65536/printers/a"},
        {"--printer", "ipp://host:/printers/a"},
        {"--printer", "ipp://host:+631/printers/a"},
        {"--printer", "ipp://host:0631x/printers/a"},
        {"--printer", "socket://127.0.0.1:4294976396"},
        {"--scanner", "socket://127.0.0.1:4294976396"},
        {"--scanner", "socket://[::1]:-1"},
        // A resource that libcups would cut.
        {"--printer", kLongResource},
        {"--printer", "ipp://host/printers/a b"},
        {"--printer", "cups:"},
        {"--printer", "cups:a/b"},
        {"--printer", "cups:a b"},
        {"--printer", "cups:a\x1b[2J"},
        {"--scanner", "socket://host"},  // a serial server has no usual port
        {"--scanner", ""},
        {"--log-data", "off"},
        {"--log-data", "No"},
        {"--log-data"},
        {"extra"},
    };
    for (const auto& args : cases) {
        const Parsed run = parse(args);
        SCOPED_TRACE(args.front());
        EXPECT_FALSE(run.outcome.settings);
        EXPECT_EQ(run.outcome.exitStatus, 2);
        EXPECT_TRUE(run.out.empty());
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.rfind("kelvane: ", 0), 0u);
        EXPECT_NE(run.err.find("Usage: kelvane"), std::string::npos);
        // One line of message, then the usage.
        EXPECT_EQ(run.err.find('\n') + 1, run.err.find("Usage: kelvane"));
    }
}

TEST(Settings, UsageErrorsNameTheSettingAndWhatItExpects) {
    struct Case {
        std::vector<const char*> args;
        std::map<std::string, std::string> environment;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--printer"},
         {},
         "--printer: no value; expected a printer such as /dev/lp0 or /dev/usb/lp0, "
         "socket://HOST[:PORT], ipp://HOST[:PORT]/PATH, ipps://HOST[:PORT]/PATH or cups:QUEUE"},
        {{"--printer", "ipp://"},
         {},
         "--printer: expected ipp://HOST[:PORT]/PATH, ipps://HOST[:PORT]/PATH or cups:QUEUE, not "
         "'ipp://'"},
        {{"--scanner="},
         {},
         "--scanner: no value; expected a serial line such as /dev/ttyUSB0, or socket://HOST:PORT"},
        {{"--pause-ms"},
         {},
         "--pause-ms: no value; expected a number of milliseconds from 0 to 600000"},
        {{"--pause-ms", "abc"},
         {},
         "--pause-ms: expected a number of milliseconds from 0 to 600000, not 'abc'"},
        {{"--printer", "a", "--printer", "b"}, {}, "--printer: given more than once"},
        {{"--bogus"}, {}, "unknown option '--bogus' (see --help)"},
        {{"-x"}, {}, "unknown option '-x' (see --help)"},
        {{"extra"}, {}, "unexpected argument 'extra': settings are options (see --help)"},
        {{"--printer", "socket://host:0"},
         {},
         "--printer: expected socket://HOST[:PORT] with a port from 1 to 65535, not "
         "'socket://host:0'"},
        {{"--scanner", "socket://host"},
         {},
         "--scanner: expected socket://HOST:PORT (a network serial server has no usual port), "
         "not 'socket://host'"},
        // The setting is named as it was given: the variable when no option overrides it.
        {{},
         {{"KELVANE_PRINTER", ""}},
         "KELVANE_PRINTER: expected a printer such as /dev/lp0 or /dev/usb/lp0, "
         "socket://HOST[:PORT], ipp://HOST[:PORT]/PATH, ipps://HOST[:PORT]/PATH or cups:QUEUE, "
         "not ''"},
        {{},
         {{"KELVANE_SCANNER", "socket://\x1b[2J"}},
         "KELVANE_SCANNER: expected socket://HOST:PORT (a network serial server has no usual "
         "port), not 'socket://\\x1B[2J'"},
        {{},
         {{"KELVANE_PAUSE_MS", "soon"}},
         "KELVANE_PAUSE_MS: expected a number of milliseconds from 0 to 600000, not 'soon'"},
        // The machine's print server, for a queue and the listing.
        {{"--printer", "cups:label1"},
         {{"CUPS_SERVER", "127.0.0.1:4294985897"}},
         "CUPS_SERVER: expected HOST[:PORT] with a port from 1 to 65535, or a local socket's "
         "path, not '127.0.0.1:4294985897'"},
        {{"--list-devices"},
         {{"CUPS_SERVER", "[::1]:0"}},
         "CUPS_SERVER: expected HOST[:PORT] with a port from 1 to 65535, or a local socket's "
         "path, not '[::1]:0'"},
        // A user name or a password in a printer's URI is refused, and never repeated.
        {{"--printer", "ipp://user:secret@printhost/printers/label1"},
         {},
         "--printer: a printer's user name and password are not given in its URI"},
        {{"--printer", "ipps://user:secret@"},
         {},
         "--printer: a printer's user name and password are not given in its URI"},
        {{},
         {{"KELVANE_PRINTER", "ipps://admin@[::1]:631/ipp/print"}},
         "KELVANE_PRINTER: a printer's user name and password are not given in its URI"},
        // A refused form is refused as a whole, its setting not repeated.
        {{"--printer", "lpd://user@printhost/label1"},
         {},
         "--printer: a print server's LPD queue (lpd://) is not printed to directly; give the "
         "print server's queue as cups:QUEUE or ipp://HOST/printers/QUEUE"},
        {{},
         {{"KELVANE_PRINTER", "lpd://printhost"}},
         "KELVANE_PRINTER: a print server's LPD queue (lpd://) is not printed to directly; give "
         "the print server's queue as cups:QUEUE or ipp://HOST/printers/QUEUE"},
    };
    for (const auto& c : cases) {
        const Parsed run = parse(c.args, c.environment);
        EXPECT_EQ(run.outcome.exitStatus, 2) << c.message;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "kelvane: " + c.message);
    }
    // A malformed variable is no error when the option overrides it.
    EXPECT_TRUE(parse({"--pause-ms", "5"}, {{"KELVANE_PAUSE_MS", "soon"}}).outcome.settings);
}

TEST(Settings, MalformedEnvironmentIsAUsageError) {
    const Parsed run = parse({}, {{"KELVANE_PAUSE_MS", "soon"}});
    EXPECT_EQ(run.outcome.exitStatus, 2);
    EXPECT_NE(run.err.find("KELVANE_PAUSE_MS"), std::string::npos);
    const Parsed logData = parse({}, {{"KELVANE_LOG_DATA", ""}});
    EXPECT_EQ(logData.outcome.exitStatus, 2);
    EXPECT_EQ(logData.err.rfind("kelvane: KELVANE_LOG_DATA: expected yes or no, not ''\n", 0), 0u);
}

TEST(Settings, PrintServerFormsThatRead) {
    for (const char* server : {"printhost", "printhost:631", "127.0.0.1:65535", "[::1]:631", "::1",
                               "[::1]", "/run/cups/cups.sock", "printhost:631,version=2.0"}) {
        const Parsed run = parse({"--printer", "cups:label1"}, {{"CUPS_SERVER", server}});
        EXPECT_TRUE(run.outcome.settings) << server << ": " << run.err;
    }
    // The print server matters only to a queue's printer and the listing.
    EXPECT_TRUE(parse({"--printer", "/dev/lp0"}, {{"CUPS_SERVER", "host:99999"}}).outcome.settings);
    for (const char* printer : {"ipp://127.0.0.1:65535/printers/a", "ipp://[::1]:1/ipp/print"}) {
        EXPECT_TRUE(parse({"--printer", printer}).outcome.settings) << printer;
    }
}

TEST(Settings, SocketFormsThatRead) {
    for (const char* printer : {"socket://10.0.0.5", "socket://10.0.0.5:9100", "socket://[fe80::1]",
                                "socket://[::1]:9101", "socket://lp.example"}) {
        const Parsed run = parse({"--printer", printer});
        EXPECT_TRUE(run.outcome.settings) << printer << ": " << run.err;
    }
    EXPECT_TRUE(parse({"--scanner", "socket://127.0.0.1:4001"}).outcome.settings);
}

TEST(Settings, PrintSystemFormsThatRead) {
    for (const char* printer :
         {"ipp://printhost/printers/label1", "ipp://printhost:8631/printers/label1",
          "ipps://printhost/printers/label1", "ipp://[::1]:631/ipp/print",
          "ipp://10.0.0.5/ipp/print", "ipp://printhost/printers/label@2", "cups:label1",
          "cups:Label_Printer-2.east"}) {
        const Parsed run = parse({"--printer", printer});
        ASSERT_TRUE(run.outcome.settings) << printer << ": " << run.err;
        EXPECT_EQ(run.outcome.settings->printer, printer);
    }
}

TEST(Settings, HelpListsEveryOptionVariableAndExitStatus) {
    const Parsed run = parse({"--help"});
    EXPECT_FALSE(run.outcome.settings);
    EXPECT_EQ(run.outcome.exitStatus, 0);
    for (const char* text : {"--scanner",
                             "--printer",
                             "--pause-ms",
                             "--log-data",
                             "KELVANE_LOG_DATA",
                             "--check",
                             "--list-devices",
                             "--check-settings",
                             "--help",
                             "--version",
                             "KELVANE_SCANNER",
                             "KELVANE_PRINTER",
                             "KELVANE_PAUSE_MS",
                             "KELVANE_PRINTER_TRUST",
                             "KELVANE_SCANNER_LAYOUT",
                             "/dev/input/by-id/",
                             "/dev/ttyS0",
                             "/dev/lp0",
                             "1000",
                             "130",
                             "129",
                             "143",
                             "68",
                             "62"}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
    }
}

TEST(Settings, ListDevicesIsAFlagOfItsOwn) {
    const Parsed run = parse({"--list-devices"});
    ASSERT_TRUE(run.outcome.settings);
    EXPECT_TRUE(run.outcome.settings->listDevices);
    EXPECT_FALSE(run.outcome.settings->check);
    const Parsed valued = parse({"--list-devices=all"});
    EXPECT_FALSE(valued.outcome.settings);
    EXPECT_EQ(valued.outcome.exitStatus, 2);
    EXPECT_TRUE(valued.out.empty());
}

TEST(Settings, VersionPrintsTheBuildsVersion) {
    const Parsed run = parse({"--version"});
    EXPECT_EQ(run.outcome.exitStatus, 0);
    EXPECT_EQ(run.out, "kelvane 1.4.0\n");
}

TEST(Settings, CheckSettingsReadsTheSettingsAndIsAFlagOfItsOwn) {
    const Parsed run = parse({"--check-settings"}, {{"KELVANE_PRINTER", "socket://10.0.0.7"}});
    ASSERT_TRUE(run.outcome.settings);
    EXPECT_TRUE(run.outcome.settings->checkSettings);
    EXPECT_FALSE(run.outcome.settings->check);
    const Parsed malformed = parse({"--check-settings"}, {{"KELVANE_PRINTER", "socket://p:99999"}});
    EXPECT_FALSE(malformed.outcome.settings);
    EXPECT_EQ(malformed.outcome.exitStatus, 2);
    EXPECT_TRUE(malformed.err.starts_with("kelvane: KELVANE_PRINTER: ")) << malformed.err;
    const Parsed valued = parse({"--check-settings=all"});
    EXPECT_FALSE(valued.outcome.settings);
    EXPECT_EQ(valued.outcome.exitStatus, 2);
}

}  // namespace
}  // namespace kelvane
