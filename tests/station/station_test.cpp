// A packing station booted for real: Debian 12 under systemd in a container,
// the package installed, the kiosk unit on the console in place of its login
// prompt. The operator's keys go in at the console as a terminal sends them;
// the labels come out at a network printer on the host's loopback; what the
// station told its journal is read from the host after it is off.

#include "station/station.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/end_checks.h"
#include "e2e/keys.h"
#include "e2e/label_bytes.h"
#include "e2e/print_server.h"
#include "e2e/printer_listener.h"
#include "e2e/prompts.h"
#include "station/journal_entries.h"
#include "station/journal_remote.h"
#include "station/station_steps.h"

namespace kelvane::station {
namespace {

using e2e::PrinterListener;
using e2e::PtyProcess;
using e2e::Screen;
using Clock = std::chrono::steady_clock;

/// The one entry that has `matches`, with what the journal held if not one.
::testing::AssertionResult oneEntry(const std::vector<JournalEntry>& entries,
                                    const std::vector<FieldMatch>& matches, JournalEntry& found) {
    const auto matching = entriesWith(entries, matches);
    if (matching.size() == 1) {
        found = matching.front();
        return ::testing::AssertionSuccess();
    }
    std::ostringstream wanted;
    for (const auto& [name, value] : matches) wanted << " " << name << "=" << value;
    return ::testing::AssertionFailure()
           << matching.size() << " entries with" << wanted.str() << "; the program's entries:\n"
           << describe(entries);
}

/// The place of a report on the screen: "... at address XXXX:XXXX".
std::string reportLocation(const std::string& row) {
    std::smatch found;
    static const std::regex kAddress(" at address ([0-9A-F]{4}:[0-9A-F]{4})");
    return std::regex_search(row, found, kAddress) ? found[1].str() : std::string();
}

/// The unit's exposure score as systemd-analyze rates it in the station.
std::string exposureLine(Station& station) {
    const CommandResult security =
        station.inside({"systemd-analyze", "security", "--no-pager", kUnit});
    std::istringstream lines(security.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Overall exposure level") != std::string::npos) return line;
    }
    ADD_FAILURE() << "systemd-analyze security gave no exposure level:\n" << security.output;
    return {};
}

TEST(Station, KioskRunsOnTheConsoleAndComesBackAfterEveryEnd) {
    PrinterListener printer;
    const auto booting = Clock::now();
    Station station(kioskSettings(printer));
    PtyProcess& console = station.console();

    ASSERT_TRUE(atMenu(console, kBootTimeout));
    std::cout << "station: the menu "
              << std::chrono::duration<double>(Clock::now() - booting).count()
              << " s after the start of systemd-nspawn\n";
    // The kiosk's menu, not a login prompt, is what the console shows.
    EXPECT_TRUE(console.screen().shows(12, 23, "1  Print Barcodes Using Scanner"))
        << console.screen().dump();

    const std::string firstLabel = "4006381333931";
    ASSERT_TRUE(printOneLabel(console, printer, firstLabel));

    // Option 3 ends the program; systemd starts it again.
    console.send("3\r");
    EXPECT_TRUE(printer.closedByPeer(kRestartTimeout));
    printer.dropConnection();
    ASSERT_TRUE(console.waitFor(showsTitle, "the title after option 3", kRestartTimeout));
    ASSERT_TRUE(atMenu(console));
    EXPECT_EQ(station.unitProperty("NRestarts"), "1");

    console.send(e2e::keys::CtrlC);
    ASSERT_TRUE(console.waitForText(18, 25, kMenuPrompt + "*Break*"));
    ASSERT_TRUE(console.waitForText(19, 1, kKeyWait));
    ASSERT_TRUE(pressKeyUntilTitle(console));
    EXPECT_EQ(station.unitProperty("NRestarts"), "2");

    // The scanner named by the settings is not there: a fatal error.
    console.send("1\r");
    ASSERT_TRUE(console.waitForText(4, 1, kKeyWait));
    const std::string report = console.screen().rowText(2);
    EXPECT_TRUE(e2e::isLocatedReport(report, "Device unavailable")) << console.screen().dump();
    ASSERT_TRUE(pressKeyUntilTitle(console));
    EXPECT_EQ(station.unitProperty("NRestarts"), "3");

    // The unit's hardening is in force on the program that passed the cases
    // above: the system call filter, and /proc showing only its own processes.
    const std::string mainPid = station.unitProperty("MainPID");
    const CommandResult status = station.inside({"cat", "/proc/" + mainPid + "/status"});
    EXPECT_NE(status.output.find("\nSeccomp:\t2\n"), std::string::npos) << status.output;
    // As the program's user in its mount namespace: its own process, no
    // other, and no /proc/sys.
    const CommandResult seen = station.inside(
        {"nsenter", "--target=" + mainPid, "--mount", "--", "setpriv", "--reuid=kelvane",
         "--regid=kelvane", "--clear-groups", "sh", "-c",
         "test -e /proc/self/status && ! test -e /proc/1 && ! test -e /proc/sys/kernel"});
    EXPECT_EQ(seen.status, 0) << seen.output;
    // Under that confinement the screen's output is still a non-blocking
    // description of the console of the program's own, opened through
    // /proc/self/fd, and the description the unit gave it stays blocking.
    const CommandResult own = station.inside(
        {"sh", "-c",
         "pid=$1; console=$(readlink /proc/$pid/fd/1); flags() { sed -n "
         "'s/^flags:[[:space:]]*//p' /proc/$pid/fdinfo/$1; }; "
         "[ $(($(flags 1) & 04000)) -eq 0 ] || exit 1; "
         "for fd in /proc/$pid/fd/*; do n=${fd##*/}; [ \"$n\" -gt 2 ] && "
         "[ \"$(readlink \"$fd\")\" = \"$console\" ] && "
         "[ $(($(flags \"$n\") & 04000)) -ne 0 ] && exit 0; done; ls -l /proc/$pid/fd; exit 1",
         "own", mainPid});
    EXPECT_EQ(own.status, 0) << own.output;

    const std::string exposure = exposureLine(station);
    std::cout << "station: systemd-analyze security: " << exposure << "\n";
    RecordProperty("exposure", exposure);

    // While journald is away, systemd writes its own messages to /dev/kmsg on
    // a real station, which the console does not show at the usual log level; a
    // container has no /dev/kmsg, and systemd would write them over the kiosk's
    // screen on the console. Only the program's going on is tested here.
    ASSERT_EQ(station.inside({"systemctl", "log-target", "null"}).status, 0);
    // The journal gone: journald and the sockets that would start it again.
    const CommandResult stopped = station.inside(
        {"systemctl", "stop", "systemd-journald.socket", "systemd-journald-dev-log.socket",
         "systemd-journald-audit.socket", "systemd-journald.service"});
    ASSERT_EQ(stopped.status, 0) << stopped.output;
    EXPECT_EQ(station.inside({"systemctl", "is-active", "systemd-journald.service"}).output,
              "inactive\n");
    const std::string labelWithoutJournal = "JOURNAL-GONE-1";
    ASSERT_TRUE(printOneLabel(console, printer, labelWithoutJournal));
    EXPECT_EQ(station.unitProperty("NRestarts"), "3");

    ASSERT_TRUE(station.powerOff());

    const CommandResult read = station.journal({"SYSLOG_IDENTIFIER=kelvane"});
    ASSERT_EQ(read.status, 0) << read.output;
    const std::vector<JournalEntry> entries = parseJournal(read.output);
    for (const JournalEntry& entry : entries) {
        EXPECT_EQ(field(entry, "_SYSTEMD_UNIT"), kUnit) << describe({entry});
    }

    // One start for each of the four runs before the journal went away.
    const auto starts = entriesWith(entries, {{"KELVANE_PRINTER", printer.setting()},
                                              {"KELVANE_SCANNER", kMissingScanner},
                                              {"KELVANE_PAUSE_MS", "500"}});
    EXPECT_EQ(starts.size(), 4u) << describe(entries);
    for (const JournalEntry& start : starts) {
        EXPECT_EQ(field(start, "PRIORITY"), "6");
        EXPECT_EQ(field(start, "KELVANE_VERSION"), "1.4.0");
        EXPECT_FALSE(field(start, "KELVANE_TERMINAL").value_or("").empty()) << describe({start});
    }

    JournalEntry label;
    EXPECT_TRUE(oneEntry(entries,
                         {{"KELVANE_MODE", "keyboard"},
                          {"KELVANE_LABEL", "1"},
                          {"KELVANE_DATA", firstLabel},
                          {"KELVANE_DATA_LENGTH", std::to_string(firstLabel.size())}},
                         label));

    JournalEntry error;
    if (oneEntry(entries, {{"KELVANE_ERROR", "68"}}, error)) {
        EXPECT_EQ(field(error, "PRIORITY"), "3");
        EXPECT_EQ(field(error, "KELVANE_ERROR_TEXT"), "Device unavailable");
        EXPECT_EQ(field(error, "KELVANE_DEVICE"), kMissingScanner);
        EXPECT_EQ(field(error, "KELVANE_LOCATION"), reportLocation(report)) << report;
        EXPECT_FALSE(field(error, "KELVANE_REASON").value_or("").empty()) << describe({error});
    } else {
        ADD_FAILURE() << "no single error entry:\n" << describe(entries);
    }

    JournalEntry breakEnd;
    if (oneEntry(entries, {{"KELVANE_EXIT_STATUS", "130"}}, breakEnd)) {
        EXPECT_EQ(field(breakEnd, "PRIORITY"), "5");
    } else {
        ADD_FAILURE() << "no single entry of the break:\n" << describe(entries);
    }
    EXPECT_EQ(entriesWith(entries, {{"KELVANE_EXIT_STATUS", "0"}}).size(), 1u) << describe(entries);
    // Printed while no journal was there to take it.
    EXPECT_TRUE(entriesWith(entries, {{"KELVANE_DATA", labelWithoutJournal}}).empty());
}

// A journald that does not read: the journal's socket fills after a few
// entries, and a writer that waited for it would hold up the labels.
TEST(Station, KioskGoesOnWhileJournaldDoesNotRead) {
    PrinterListener printer;
    Station station(kioskSettings(printer));
    PtyProcess& console = station.console();
    ASSERT_TRUE(atMenu(console, kBootTimeout));
    const CommandResult frozen =
        station.inside({"systemctl", "kill", "--signal=SIGSTOP", "systemd-journald.service"});
    ASSERT_EQ(frozen.status, 0) << frozen.output;
    const CommandResult journald =
        station.inside({"sh", "-c",
                        "grep '^State:' /proc/$(systemctl show --value --property=MainPID "
                        "systemd-journald.service)/status"});
    ASSERT_NE(journald.output.find("T (stopped)"), std::string::npos) << journald.output;

    constexpr int kLabels = 40;
    console.send("2\r");
    ASSERT_TRUE(console.waitForText(12, 26, kPrintCountPrompt));
    console.send(std::to_string(kLabels) + "\r");
    ASSERT_TRUE(console.waitForText(14, 26, kDataPrompt));
    std::string typed;
    std::string expected;
    for (int label = 0; label < kLabels; ++label) {
        const std::string data = "FROZEN-" + std::to_string(label);
        typed += data + "\r";
        expected += e2e::labelBytes(
            data, label == 0 ? e2e::LabelPlace::FirstOfRun : e2e::LabelPlace::Later);
    }
    console.send(typed);
    EXPECT_EQ(printer.readBytes(expected.size(), kRestartTimeout), expected);
    ASSERT_TRUE(atMenu(console));

    // The end and the next start, with journald still not reading.
    console.send("3\r");
    EXPECT_TRUE(printer.closedByPeer(kRestartTimeout));
    ASSERT_TRUE(console.waitFor(showsTitle, "the title after option 3", kRestartTimeout));
    ASSERT_TRUE(atMenu(console));

    const CommandResult thawed =
        station.inside({"systemctl", "kill", "--signal=SIGCONT", "systemd-journald.service"});
    EXPECT_EQ(thawed.status, 0) << thawed.output;
    EXPECT_TRUE(station.powerOff());
}

// The printer a queue of the site's print server: the confined kiosk reaches
// it over IPP, and each label is one job of the kiosk's user, byte for byte at
// the queue's printer.
TEST(Station, PrintsThroughTheSitesPrintServer) {
    e2e::PrintServer server;
    if (!server.started()) GTEST_SKIP() << server.whyNotStarted();
    e2e::BackendListener printer;
    ASSERT_TRUE(server.addQueue("label1", printer.deviceUri()));
    Station station({"KELVANE_PRINTER=" + server.queueUri("label1"),
                     "KELVANE_SCANNER=" + kMissingScanner, "KELVANE_PAUSE_MS=500"});
    PtyProcess& console = station.console();
    ASSERT_TRUE(atMenu(console, kBootTimeout));

    console.send("2\r");
    ASSERT_TRUE(console.waitForText(12, 26, kPrintCountPrompt));
    console.send("2\r");
    ASSERT_TRUE(console.waitForText(14, 26, kDataPrompt));
    console.send("SITE-1\rSITE-2\r");
    const std::vector<std::string> jobs = printer.waitForJobs(2, kRestartTimeout);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0], e2e::labelBytes("SITE-1", e2e::LabelPlace::FirstOfRun));
    EXPECT_EQ(jobs[1], e2e::labelBytes("SITE-2", e2e::LabelPlace::Later));
    ASSERT_TRUE(server.waitForCompleted("label1", 2, kRestartTimeout));
    for (const auto& job : server.jobs("label1")) EXPECT_EQ(job.user, "kelvane") << job.title;
    ASSERT_TRUE(atMenu(console));
    EXPECT_TRUE(station.powerOff());
}

TEST(Station, MalformedSettingLeavesTheUnitFailedInsteadOfLooping) {
    Station station({"KELVANE_PRINTER=/dev/null", "KELVANE_PAUSE_MS=soon"});
    ASSERT_TRUE(unitReaches(station, "ActiveState", "failed", kBootTimeout));
    EXPECT_EQ(station.unitProperty("ExecMainStatus"), "2");
    EXPECT_EQ(station.unitProperty("Result"), "exit-code");
    // Longer than RestartSec: a unit that restarted would have done so by now.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_EQ(station.unitProperty("ActiveState"), "failed");
    EXPECT_EQ(station.unitProperty("NRestarts"), "0");
    EXPECT_FALSE(station.console().waitFor(showsTitle, "no title", Timeout{200}));
    ASSERT_TRUE(station.powerOff());

    // The program's own line names the setting, in the unit's journal.
    const CommandResult read = station.journal({"--unit=" + kUnit});
    ASSERT_EQ(read.status, 0) << read.output;
    bool named = false;
    for (const JournalEntry& entry : parseJournal(read.output)) {
        if (field(entry, "MESSAGE").value_or("").find("KELVANE_PAUSE_MS") != std::string::npos) {
            named = true;
        }
    }
    EXPECT_TRUE(named) << read.output;
}

// The path of the README's section for many stations: each station uploads
// its journal to one collecting host, where one query shows every error.
TEST(Station, UploadsItsJournalToTheCollectingHost) {
    JournalRemote collector(std::filesystem::path(preparedRoot()).parent_path());
    PrinterListener printer;
    Station station(kioskSettings(printer), {{"etc/systemd/journal-upload.conf.d/site.conf",
                                              "[Upload]\nURL=" + collector.url() + "\n"}});
    PtyProcess& console = station.console();
    ASSERT_TRUE(atMenu(console, kBootTimeout));
    const CommandResult enabled =
        station.inside({"systemctl", "enable", "--now", "systemd-journal-upload.service"});
    ASSERT_EQ(enabled.status, 0) << enabled.output;

    console.send("1\r");
    ASSERT_TRUE(console.waitForText(4, 1, kKeyWait));
    ASSERT_TRUE(pressKeyUntilTitle(console));

    // The errors of every station, as the collecting host's administrator asks.
    const std::vector<std::string> query = {
        "journalctl",    "--no-pager",     "--directory=" + collector.folder(),
        "--output=json", "--priority=err", "SYSLOG_IDENTIFIER=kelvane"};
    const auto deadline = Clock::now() + kRestartTimeout;
    std::vector<JournalEntry> errors;
    CommandResult read;
    while (Clock::now() < deadline) {
        read = runCommand(query);
        errors = entriesWith(parseJournal(read.output),
                             {{"KELVANE_ERROR", "68"}, {"_HOSTNAME", "station"}});
        if (!errors.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_EQ(errors.size(), 1u) << read.output;
    EXPECT_EQ(field(errors.front(), "KELVANE_DEVICE"), kMissingScanner);
    EXPECT_EQ(field(errors.front(), "_SYSTEMD_UNIT"), kUnit);
    EXPECT_TRUE(station.powerOff());
}

// A fleet's station: the answers preseeded, the package installed with no
// one to ask, and at its first boot the kiosk's menu on the console and the
// labels at the preseeded printer. An upgrade while the operator is inside a
// mode leaves that run alone; the kiosk's next start is the new version.
TEST(StationSetup, APreseededInstallIsAStationAndAnUpgradeLeavesAModeAlone) {
    PrinterListener printer;
    Station station(preseedFor(printer.setting()));
    EXPECT_NE(station.installOutput().find("printer " + printer.setting() + ": ok"),
              std::string::npos)
        << station.installOutput();
    // The scanner is missing: said plainly, and the installation went on.
    EXPECT_NE(station.installOutput().find("scanner " + kMissingScanner + ": Device unavailable"),
              std::string::npos)
        << station.installOutput();
    EXPECT_TRUE(checkedWithoutSending(printer));
    PtyProcess& console = station.console();
    ASSERT_TRUE(atMenu(console, kBootTimeout));
    ASSERT_TRUE(printOneLabel(console, printer, "4006381333931"));
    const std::string settings = settingsFile(station);
    EXPECT_NE(settings.find("\nKELVANE_PRINTER=" + printer.setting() + "\n"), std::string::npos)
        << settings;
    EXPECT_NE(settings.find("\nKELVANE_LOG_DATA=yes\n"), std::string::npos) << settings;
    // The rest of the file is the package's commented first form.
    EXPECT_NE(settings.find("#KELVANE_PAUSE_MS=1000\n"), std::string::npos) << settings;

    // Inside keyboard mode, at the data prompt of a run of two labels.
    console.send("3\r");
    ASSERT_TRUE(console.waitFor(showsTitle, "the title after option 3", kRestartTimeout));
    printer.dropConnection();
    ASSERT_TRUE(atMenu(console));
    console.send("2\r");
    ASSERT_TRUE(console.waitForText(12, 26, kPrintCountPrompt));
    console.send("2\r");
    ASSERT_TRUE(console.waitForText(14, 26, kDataPrompt));
    const std::string kiosk = station.unitProperty("MainPID");
    const CommandResult upgraded =
        station.inside({"sh", "-c",
                        "rm -rf /root/newer && dpkg-deb -R /root/kelvane.deb /root/newer && "
                        "sed -i 's/^Version: .*/&+upgrade1/' /root/newer/DEBIAN/control && "
                        "dpkg-deb -b /root/newer /root/kelvane-newer.deb >/dev/null && "
                        "DEBIAN_FRONTEND=noninteractive dpkg -i /root/kelvane-newer.deb"});
    ASSERT_EQ(upgraded.status, 0) << upgraded.output;
    EXPECT_NE(upgraded.output.find("inside a mode: left running"), std::string::npos)
        << upgraded.output;
    EXPECT_EQ(station.unitProperty("MainPID"), kiosk);
    EXPECT_TRUE(checkedWithoutSending(printer));
    EXPECT_EQ(station.inside({"readlink", "/proc/" + kiosk + "/exe"}).output,
              "/usr/bin/kelvane (deleted)\n");
    // The operator goes on as if nothing had happened.
    EXPECT_TRUE(console.screen().shows(14, 26, kDataPrompt)) << console.screen().dump();
    ASSERT_TRUE(printLabelsABAndCD(console, printer));

    // Leaving through the menu: the next start runs the new version.
    ASSERT_TRUE(leaveAndStartAgain(console, printer));
    const std::string next = station.unitProperty("MainPID");
    EXPECT_NE(next, kiosk);
    EXPECT_EQ(station.inside({"readlink", "/proc/" + next + "/exe"}).output, "/usr/bin/kelvane\n");
    const std::string version =
        station.inside({"dpkg-query", "--showformat=${Version}", "--show", "kelvane"}).output;
    EXPECT_TRUE(version.ends_with("+upgrade1")) << version;
    EXPECT_TRUE(station.powerOff());
}

// An answer is data wherever the settings are read: a value with the shell's
// metacharacters and a backslash is the same value, and runs nothing, for
// sh sourcing the file and for the unit's EnvironmentFile=; and the package's
// record of it matches the file, so a later answer is not taken for a hand
// edit and held off.
TEST(StationSetup, AnAnswerIsDataWhereverTheSettingsAreRead) {
    PrinterListener printer;
    Station station(preseedFor(printer.setting()));
    EXPECT_TRUE(checkedWithoutSending(printer));
    // A device path the program takes, holding what a shell would run.
    const std::string odd = "/dev/usb/lp0;$(touch /tmp/ran) `touch /tmp/ran` a\\cb";
    const CommandResult odded = reconfigure(station, {"kelvane kelvane/printer string " + odd});
    ASSERT_EQ(odded.status, 0) << odded.output;
    const CommandResult sourced = station.inside(
        {"sh", "-c", ". /etc/default/kelvane; printf '%s\\n' \"$KELVANE_PRINTER\"; ls /tmp/ran"});
    EXPECT_EQ(sourced.output.substr(0, sourced.output.find('\n') + 1), odd + "\n")
        << sourced.output;
    EXPECT_NE(sourced.status, 0) << "a command of the value ran";
    const CommandResult unitReads = station.inside(
        {"systemd-run", "--quiet", "--wait", "--pipe",
         "--property=EnvironmentFile=/etc/default/kelvane", "printenv", "KELVANE_PRINTER"});
    EXPECT_EQ(unitReads.output, odd + "\n");

    const CommandResult back =
        reconfigure(station, {"kelvane kelvane/printer string " + printer.setting()});
    ASSERT_EQ(back.status, 0) << back.output;
    const std::string settings = settingsFile(station);
    EXPECT_NE(settings.find("\nKELVANE_PRINTER=" + printer.setting() + "\n"), std::string::npos)
        << settings;
    EXPECT_TRUE(station.powerOff());
}

// Kelvane 1.2.0 shipped /etc/default/kelvane as a conffile; this package
// writes it from its answers. The upgrade keeps every hand edit and the kiosk
// that was enabled by hand: dpkg forgets the file as a conffile, its values
// are the answers (a later one taken out too), and a purge still takes it
// away. A kiosk of 1.2.0 cannot tell whether an operator is inside a mode: the
// upgrade leaves it running.
TEST(StationSetup, AnUpgradeFromTheConffileKeepsTheEditedSettings) {
    PrinterListener printer;
    Station station(kioskSettings(printer));
    PtyProcess& console = station.console();
    ASSERT_TRUE(atMenu(console, kBootTimeout));
    const CommandResult old = installAsVersion120(station, printer.setting());
    ASSERT_EQ(old.status, 0) << old.output;
    ASSERT_TRUE(console.waitFor(showsTitle, "the title of 1.2.0's kiosk", kRestartTimeout));
    ASSERT_TRUE(atMenu(console));

    // An operator inside keyboard mode when the upgrade comes: 1.2.0 keeps
    // no mark of it, so its kiosk, which has no runtime folder, is left
    // running whatever it is doing.
    console.send("2\r");
    ASSERT_TRUE(console.waitForText(12, 26, kPrintCountPrompt));
    console.send("2\r");
    ASSERT_TRUE(console.waitForText(14, 26, kDataPrompt));
    const std::string kiosk = station.unitProperty("MainPID");
    const CommandResult upgraded =
        station.inside({"sh", "-c", "DEBIAN_FRONTEND=noninteractive dpkg -i /root/kelvane.deb"});
    ASSERT_EQ(upgraded.status, 0) << upgraded.output;
    EXPECT_NE(upgraded.output.find("does not tell whether an operator is inside a mode"),
              std::string::npos)
        << upgraded.output;
    EXPECT_EQ(station.unitProperty("MainPID"), kiosk);
    EXPECT_TRUE(checkedWithoutSending(printer));
    // Nothing of the administrator's is lost: the package adds only the
    // journal's setting, which the file did not make; and dpkg no longer
    // counts the file among the package's conffiles.
    const CommandResult kept = station.inside({"diff", "/root/edited", "/etc/default/kelvane"});
    EXPECT_NE(kept.output.find("> KELVANE_LOG_DATA=yes\n"), std::string::npos) << kept.output;
    const CommandResult verified = station.inside(
        {"sh", "-c",
         "dpkg-query -W -f='${Conffiles}' kelvane; dpkg --verify kelvane; ls /etc/default"});
    EXPECT_EQ(verified.output.find(".dpkg-"), std::string::npos) << verified.output;
    EXPECT_EQ(verified.output.find("/etc/default/kelvane"), std::string::npos) << verified.output;
    for (const char* line : {"KELVANE_PAUSE_MS=500", "KELVANE_SCANNER=/dev/ttyUSB9"}) {
        EXPECT_NE(settingsFile(station).find(std::string("\n") + line + "\n"), std::string::npos)
            << line;
    }
    const CommandResult answers = station.inside({"debconf-show", "kelvane"});
    EXPECT_NE(answers.output.find("kelvane/printer: " + printer.setting() + "\n"),
              std::string::npos)
        << answers.output;
    EXPECT_NE(answers.output.find("kelvane/console: console\n"), std::string::npos)
        << answers.output;
    // The operator's labels come as if nothing had happened.
    EXPECT_TRUE(console.screen().shows(14, 26, kDataPrompt)) << console.screen().dump();
    ASSERT_TRUE(printLabelsABAndCD(console, printer));
    // Leaving through the menu: the next start is this version's, with its
    // runtime folder.
    ASSERT_TRUE(leaveAndStartAgain(console, printer));
    EXPECT_NE(station.unitProperty("MainPID"), kiosk);
    EXPECT_EQ(station.inside({"test", "-d", "/run/kelvane/console"}).status, 0);
    ASSERT_TRUE(printOneLabel(console, printer, "UPGRADED-1"));
    EXPECT_EQ(station.unitProperty("UnitFileState"), "enabled");

    // A setting taken out by hand stays out at the next upgrade: the
    // program's default, not the answer the package wrote before.
    const CommandResult again =
        station.inside({"sh", "-c",
                        "sed -i 's/^KELVANE_SCANNER=/#&/' /etc/default/kelvane && "
                        "DEBIAN_FRONTEND=noninteractive dpkg -i /root/kelvane.deb"});
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(checkedWithoutSending(printer));
    const std::string afterAgain = settingsFile(station);
    EXPECT_EQ(afterAgain.find("\nKELVANE_SCANNER="), std::string::npos) << afterAgain;
    EXPECT_NE(afterAgain.find("\n#KELVANE_SCANNER=/dev/ttyUSB9\n"), std::string::npos)
        << afterAgain;

    const CommandResult purged = station.inside({"dpkg", "--purge", "kelvane"});
    ASSERT_EQ(purged.status, 0) << purged.output;
    EXPECT_EQ(station.inside({"ls", "/etc/default/kelvane"}).status, 2);
    EXPECT_TRUE(station.powerOff());
}

// dpkg-reconfigure after new preseeded answers moves the kiosk to the new
// printer and keeps what the administrator wrote by hand; debconf's readline
// frontend offers the print server's queues that kelvane --list-devices
// finds; `none` gives the console its login prompt back.
TEST(StationSetup, ReconfigureMovesTheKioskAndNoneGivesTheLoginBack) {
    PrinterListener first;
    PrinterListener second;
    Station station(preseedFor(first.setting()));
    EXPECT_TRUE(checkedWithoutSending(first));
    PtyProcess& console = station.console();
    ASSERT_TRUE(atMenu(console, kBootTimeout));
    // Hand edits: a setting of the administrator's own and another scanner.
    const CommandResult edited = station.inside(
        {"sh", "-c",
         "echo KELVANE_PAUSE_MS=500 >>/etc/default/kelvane && "
         "sed -i 's|^KELVANE_SCANNER=.*|KELVANE_SCANNER=/dev/ttyUSB9|' /etc/default/kelvane"});
    ASSERT_EQ(edited.status, 0) << edited.output;

    const CommandResult moved =
        reconfigure(station, {"kelvane kelvane/printer string " + second.setting()});
    ASSERT_EQ(moved.status, 0) << moved.output;
    EXPECT_TRUE(checkedWithoutSending(second));
    ASSERT_TRUE(
        console.waitFor(showsTitle, "the title after the reconfiguration", kRestartTimeout));
    ASSERT_TRUE(atMenu(console));
    ASSERT_TRUE(printOneLabel(console, second, "MOVED-1"));
    const std::string settings = settingsFile(station);
    EXPECT_NE(settings.find("\nKELVANE_PRINTER=" + second.setting() + "\n"), std::string::npos)
        << settings;
    EXPECT_EQ(settings.find(first.setting()), std::string::npos) << settings;
    EXPECT_NE(settings.find("\nKELVANE_SCANNER=/dev/ttyUSB9\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\nKELVANE_PAUSE_MS=500\n"), std::string::npos) << settings;

    // The interactive questions, on a terminal, with the site's print server.
    e2e::PrintServer server;
    if (server.started()) {
        e2e::BackendListener queuePrinter;
        ASSERT_TRUE(server.addQueue("label1", queuePrinter.deviceUri(), {"-D", "Packing table 1"}));
        PtyProcess questions(readlineQuestions(
            station, {{"CUPS_SERVER", "127.0.0.1:" + std::to_string(server.port())}}));
        const auto& shows = showing;
        ASSERT_TRUE(questions.waitFor(
            shows("cups:label1 (Packing table 1; Local Raw Printer; queue of the print server"),
            "the print server's queue offered"));
        ASSERT_TRUE(
            questions.waitFor(shows("another printer (typed in)"), "the printer of one's own"));
        ASSERT_TRUE(questions.waitFor(shows("Label printer of this station:"), "the question"));
        questions.send("1\r");
        // No serial line is there to offer: the scanner is typed in.
        ASSERT_TRUE(questions.waitFor(shows("Barcode scanner:"), "the scanner"));
        questions.send("/dev/ttyUSB9\r");
        ASSERT_TRUE(questions.waitFor(shows("Console of the station's kiosk:"), "the console"));
        questions.send("console\r");
        // dpkg-reconfigure asks the questions of every priority.
        ASSERT_TRUE(questions.waitFor(shows("Keep each label's data"), "the journal's data"));
        questions.send("yes\r");
        EXPECT_EQ(questions.waitForExit(), e2e::ExitStatus::exited(0)) << questions.screen().dump();
        const std::string chosen = settingsFile(station);
        EXPECT_NE(chosen.find("\nKELVANE_PRINTER=cups:label1\n"), std::string::npos) << chosen;
        EXPECT_NE(chosen.find("\nKELVANE_SCANNER=/dev/ttyUSB9\n"), std::string::npos) << chosen;
        EXPECT_TRUE(queuePrinter.jobs().empty());
    } else {
        std::cout << "station: no private print server (" << server.whyNotStarted()
                  << "): the interactive questions are not tried\n";
    }

    // The station has no device nodes and no print server of its own: the
    // list is empty, the server's silence one line, the status 0.
    const CommandResult listed = station.inside(
        {"sh", "-c", "kelvane --list-devices 2>/tmp/err; echo \"status $?\"; wc -l </tmp/err"});
    EXPECT_EQ(listed.output, "status 0\n1\n");

    const CommandResult none = reconfigure(station, {"kelvane kelvane/console string none"});
    ASSERT_EQ(none.status, 0) << none.output;
    ASSERT_TRUE(console.waitFor(
        [](const Screen& screen) { return screen.dump().find("login:") != std::string::npos; },
        "the console's login prompt", kRestartTimeout));
    EXPECT_EQ(station.unitProperty("ActiveState"), "inactive");
    EXPECT_EQ(station.unitProperty("UnitFileState"), "disabled");
    const CommandResult getty =
        station.inside({"systemctl", "is-enabled", "console-getty.service"});
    EXPECT_EQ(getty.output.find("masked"), std::string::npos) << getty.output;

    // A purge takes away what the package wrote.
    const CommandResult purged = station.inside({"dpkg", "--purge", "kelvane"});
    ASSERT_EQ(purged.status, 0) << purged.output;
    const CommandResult left = station.inside(
        {"sh", "-c",
         "ls -d /etc/default/kelvane /var/lib/kelvane 2>/dev/null; debconf-show kelvane"});
    EXPECT_EQ(left.output, "");
    EXPECT_TRUE(station.powerOff());
}

}  // namespace
}  // namespace kelvane::station
