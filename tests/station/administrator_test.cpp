// What a station's administrator does around the package, and what the
// package must do then: never overrule the administrator, never leave a
// console with neither the kiosk nor a login, refuse what the program would
// not take before it is in force.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "e2e/case_name.h"
#include "e2e/printer_listener.h"
#include "station/station.h"
#include "station/station_steps.h"

namespace kelvane::station {
namespace {

using e2e::PrinterListener;
using e2e::PtyProcess;
using e2e::Screen;
using Clock = std::chrono::steady_clock;

const std::string kGetty = "console-getty.service";

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string isEnabled(Station& station, const std::string& unit) {
    return trimmed(station.inside({"systemctl", "is-enabled", unit}).output);
}

CommandResult insideShell(Station& station, const std::string& script) {
    return station.inside({"sh", "-c", script});
}

/// The package's answers, without debconf's marks of the questions seen.
std::string answersOf(Station& station) {
    return insideShell(station,
                       "debconf-show kelvane | sed 's/^[* ] //' | "
                       "grep -E '^kelvane/(printer|scanner|console|log-data):' | sort")
        .output;
}

const std::string kReinstall = "DEBIAN_FRONTEND=noninteractive dpkg -i /root/kelvane.deb";
const std::string kReconfigure = "dpkg-reconfigure -f noninteractive kelvane";

::testing::AssertionResult showsLogin(PtyProcess& console) {
    return console.waitFor([](const Screen& screen) { return screenHolds(screen, "login:"); },
                           "the console's login prompt", kRestartTimeout);
}

/// What the administrator did to the kiosk's units by hand, and the state
/// that the next configures of the package must leave: the kiosk off, the
/// console's login running.
struct HandChange {
    const char* name;
    std::string commands;
    std::string kioskState;   ///< systemctl is-enabled kelvane@console
    bool answerBringsItBack;  ///< a new console answer starts the kiosk again

    friend void PrintTo(const HandChange& row, std::ostream* out) { *out << row.name; }
};

class HandChangeStays : public ::testing::TestWithParam<HandChange> {};

// An upgrade (here a reinstall) and dpkg-reconfigure with no new answer keep
// what the administrator did; only a new answer for the console moves the
// kiosk, and not onto a console whose kiosk is masked.
TEST_P(HandChangeStays, AcrossTheNextConfigures) {
    const HandChange& change = GetParam();
    PrinterListener printer;
    Station station(preseedFor(printer.setting()));
    PtyProcess& console = station.console();
    ASSERT_TRUE(atMenu(console, kBootTimeout));
    const CommandResult changed = insideShell(
        station,
        change.commands + " && systemctl unmask console-getty && systemctl start console-getty");
    ASSERT_EQ(changed.status, 0) << changed.output;
    ASSERT_TRUE(showsLogin(console));
    const auto loginStays = [&](const std::string& output) {
        EXPECT_EQ(isEnabled(station, kUnit), change.kioskState) << output;
        // Stopped by the administrator's --now, or never started.
        EXPECT_NE(station.unitProperty("ActiveState"), "active") << output;
        EXPECT_EQ(isEnabled(station, kGetty).find("masked"), std::string::npos) << output;
        EXPECT_TRUE(unitIs(station, kGetty, "active"));
    };

    for (const std::string& configure : {kReinstall, kReconfigure}) {
        SCOPED_TRACE(configure);
        const CommandResult configured = insideShell(station, configure);
        ASSERT_EQ(configured.status, 0) << configured.output;
        loginStays(configured.output);
    }
    // The administrator's own answers: away from the console, and back.
    ASSERT_EQ(reconfigure(station, {"kelvane kelvane/console string none"}).status, 0);
    const CommandResult back = reconfigure(station, {"kelvane kelvane/console string console"});
    ASSERT_EQ(back.status, 0) << back.output;
    if (change.answerBringsItBack) {
        ASSERT_TRUE(console.waitFor(showsTitle, "the kiosk's title", kRestartTimeout));
        EXPECT_TRUE(atMenu(console));
        EXPECT_EQ(isEnabled(station, kGetty), "masked");
    } else {
        loginStays(back.output);
    }
    EXPECT_TRUE(station.powerOff());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandChangeStays,
    ::testing::Values(
        HandChange{"Disabled", "systemctl disable --now kelvane@console", "disabled", true},
        HandChange{"Masked", "systemctl mask --now kelvane@console", "masked", false}),
    e2e::caseName<HandChange>);

// Logged in as root at the console that the kiosk is to take, on an image
// without libpam-systemd (the session's processes are in the login's unit),
// the administrator installs the package and answers that console: the
// installation completes, and only then the kiosk replaces the login.
TEST(StationAdministrator, AnInstallFromTheConsolesOwnLoginCompletes) {
    PrinterListener printer;
    Station station(preseedFor(printer.setting(), "none"));
    PtyProcess& console = station.console();
    ASSERT_EQ(station.inside({"passwd", "--quiet", "--delete", "root"}).status, 0);
    // The image of the report: no libpam-systemd, so no session of logind's.
    const CommandResult noPam = station.inside({"dpkg", "--purge", "libpam-systemd"});
    ASSERT_EQ(noPam.status, 0) << noPam.output;
    ASSERT_TRUE(showsLogin(console));
    console.send("root\r");
    ASSERT_TRUE(console.waitFor([](const Screen& s) { return screenHolds(s, "root@station:~#"); },
                                "the root shell", kRestartTimeout));
    console.send(
        "echo 'kelvane kelvane/console seen false' | debconf-set-selections && "
        "DEBIAN_FRONTEND=readline apt-get install --reinstall --yes /root/kelvane.deb\r");
    ASSERT_TRUE(console.waitFor(
        [](const Screen& s) { return screenHolds(s, "Console of the station's kiosk:"); },
        "the console's question", kBootTimeout));
    // The installation runs in the login's unit, which the kiosk replaces.
    const CommandResult cgroup =
        insideShell(station,
                    "for p in /proc/[0-9]*; do [ \"$(cat $p/comm)\" != apt-get ] || "
                    "cat $p/cgroup; done 2>/dev/null");
    ASSERT_NE(cgroup.output.find("/" + kGetty + "\n"), std::string::npos) << cgroup.output;
    console.send("console\r");
    ASSERT_TRUE(console.waitFor(showsTitle, "the kiosk's title", kBootTimeout))
        << console.screen().dump();
    EXPECT_TRUE(atMenu(console));
    const CommandResult installed =
        station.inside({"dpkg-query", "--showformat=${Status}", "--show", "kelvane"});
    EXPECT_EQ(installed.output, "install ok installed");
    const CommandResult history = insideShell(station, "tail -n 6 /var/log/apt/history.log");
    EXPECT_NE(history.output.find("End-Date:"), std::string::npos) << history.output;
    EXPECT_EQ(history.output.find("Error:"), std::string::npos) << history.output;
    EXPECT_EQ(isEnabled(station, kUnit), "enabled");
    EXPECT_EQ(isEnabled(station, kGetty), "masked");
    EXPECT_TRUE(station.powerOff());
}

// The printer's answer against a hand edit of the settings file: a new
// answer wins (and the postinst says what it replaced), a hand edit with no
// new answer stays.
TEST(StationAdministrator, ANewAnswerWinsOverAnOldHandEdit) {
    PrinterListener first;
    PrinterListener second;
    Station station(preseedFor(first.setting()));
    const std::string replaced = "KELVANE_PRINTER: the new answer";

    ASSERT_EQ(insideShell(station,
                          "sed -i 's|^KELVANE_PRINTER=.*|KELVANE_PRINTER=/dev/null|' "
                          "/etc/default/kelvane")
                  .status,
              0);
    const CommandResult both =
        reconfigure(station, {"kelvane kelvane/printer string " + second.setting()});
    ASSERT_EQ(both.status, 0) << both.output;
    EXPECT_NE(settingsFile(station).find("\nKELVANE_PRINTER=" + second.setting() + "\n"),
              std::string::npos)
        << settingsFile(station);
    EXPECT_NE(both.output.find(replaced + " '" + second.setting() +
                               "' replaces the hand edit '/dev/null'"),
              std::string::npos)
        << both.output;

    ASSERT_EQ(insideShell(station,
                          "sed -i 's|^KELVANE_PRINTER=.*|KELVANE_PRINTER=/dev/zero|' "
                          "/etc/default/kelvane")
                  .status,
              0);
    const CommandResult handEdit = reconfigure(station, {});
    ASSERT_EQ(handEdit.status, 0) << handEdit.output;
    EXPECT_NE(settingsFile(station).find("\nKELVANE_PRINTER=/dev/zero\n"), std::string::npos)
        << settingsFile(station);
    EXPECT_EQ(handEdit.output.find(replaced), std::string::npos) << handEdit.output;
    EXPECT_NE(station.inside({"debconf-show", "kelvane"}).output.find("kelvane/printer: /dev/zero"),
              std::string::npos);

    const CommandResult answer =
        reconfigure(station, {"kelvane kelvane/printer string " + first.setting()});
    ASSERT_EQ(answer.status, 0) << answer.output;
    EXPECT_NE(settingsFile(station).find("\nKELVANE_PRINTER=" + first.setting() + "\n"),
              std::string::npos)
        << settingsFile(station);
    EXPECT_EQ(answer.output.find(replaced), std::string::npos) << answer.output;
    EXPECT_TRUE(station.powerOff());
}

/// An answer that the configuration refuses, and how it names it.
struct RefusedAnswer {
    const char* name;
    std::string line;   ///< the preseed line
    std::string named;  ///< what the refusal says
    friend void PrintTo(const RefusedAnswer& row, std::ostream* out) { *out << row.name; }
};

std::vector<RefusedAnswer> refusedAnswers() {
    return {
        {"ConsoleOutOfRange", "kelvane kelvane/console string tty99",
         "kelvane/console 'tty99' refused: not a console"},
        {"SerialLine", "kelvane kelvane/console string ttyS0",
         "kelvane/console 'ttyS0' refused: not a console"},
        // A container has no virtual consoles.
        {"ConsoleWithoutDevice", "kelvane kelvane/console string tty5",
         "kelvane/console 'tty5' refused: this machine has no /dev/tty5"},
        {"PrinterPortOutOfRange", "kelvane kelvane/printer string socket://printer:99999",
         "kelvane/printer 'socket://printer:99999' refused: KELVANE_PRINTER: expected"},
        {"ScannerWithoutPort", "kelvane kelvane/scanner string socket://scanhost",
         "kelvane/scanner 'socket://scanhost' refused: KELVANE_SCANNER: expected"},
        {"PrinterWithAQuote", "kelvane kelvane/printer string /dev/usb/lp'0",
         "kelvane/printer '/dev/usb/lp'0' refused: KELVANE_PRINTER: a value with a quote"},
    };
}

// Each refused with its message in noninteractive mode; the earlier answer,
// the settings, the kiosk and the logins all stay as they were.
TEST(StationAdministrator, AnAnswerThatCannotBeTakenIsRefusedAndTheKioskStays) {
    PrinterListener printer;
    Station station(preseedFor(printer.setting()));
    PtyProcess& console = station.console();
    ASSERT_TRUE(atMenu(console, kBootTimeout));
    const std::string settings = settingsFile(station);
    const std::string answers = answersOf(station);
    for (const RefusedAnswer& row : refusedAnswers()) {
        SCOPED_TRACE(row.name);
        const CommandResult refused = reconfigure(station, {row.line});
        EXPECT_EQ(refused.status, 0) << refused.output;
        EXPECT_NE(refused.output.find(row.named), std::string::npos) << refused.output;
        EXPECT_EQ(settingsFile(station), settings);
        EXPECT_EQ(answersOf(station), answers);
        EXPECT_EQ(isEnabled(station, kUnit), "enabled");
        EXPECT_EQ(isEnabled(station, kGetty), "masked");
        EXPECT_TRUE(unitIs(station, kUnit, "active"));
    }
    EXPECT_TRUE(atMenu(console));

    // Asked on a terminal, a malformed printer is shown with the program's
    // message and asked for again.
    PtyProcess questions(readlineQuestions(station));
    const auto& shows = showing;
    ASSERT_TRUE(questions.waitFor(shows("Label printer of this station:"), "the printer"));
    questions.send("socket://printer:99999\r");
    ASSERT_TRUE(questions.waitFor(shows("Not a setting that Kelvane takes: socket://printer:99999"),
                                  "the refusal"));
    ASSERT_TRUE(questions.waitFor(shows("KELVANE_PRINTER: expected"), "the program's message"));
    // The question again; this time a printer that the program takes.
    ASSERT_TRUE(questions.waitFor(
        [](const Screen& screen) {
            const std::string text = screen.dump();
            const auto refusal = text.find("Not a setting that Kelvane takes");
            return refusal != std::string::npos &&
                   text.find("Label printer of this station:", refusal) != std::string::npos;
        },
        "the printer asked again"));
    questions.send(printer.setting() + "\r");
    ASSERT_TRUE(questions.waitFor(shows("Barcode scanner:"), "the scanner"));
    questions.send(kMissingScanner + "\r");
    ASSERT_TRUE(questions.waitFor(shows("Console of the station's kiosk:"), "the console"));
    questions.send("console\r");
    ASSERT_TRUE(questions.waitFor(shows("Keep each label's data"), "the journal's data"));
    questions.send("yes\r");
    EXPECT_EQ(questions.waitForExit(), e2e::ExitStatus::exited(0)) << questions.screen().dump();
    EXPECT_EQ(settingsFile(station), settings);
    EXPECT_TRUE(station.powerOff());
}

// The system console of a real machine, written to a virtual console,
// follows the foreground one: a login there would share the kiosk's keyboard.
// The answer "console" is refused there, and a virtual console offered. The
// container's console is a pseudo-terminal: the machine's is shown in a mount
// namespace of the reconfiguration's own.
TEST(StationAdministrator, TheSystemConsoleThatFollowsTheVirtualConsolesIsRefused) {
    PrinterListener printer;
    Station station(preseedFor(printer.setting(), "none"));
    ASSERT_TRUE(showsLogin(station.console()));
    const CommandResult refused = insideShell(
        station,
        "echo 'kelvane kelvane/console string console' | debconf-set-selections && "
        "unshare --mount --propagation private sh -c '"
        "mknod /run/kernel-console c 5 1 && mount --bind /run/kernel-console /dev/console && "
        "echo tty0 >/run/console-active && "
        "mount --bind /run/console-active /sys/class/tty/console/active && "
        "dpkg-reconfigure -f noninteractive kelvane'");
    ASSERT_EQ(refused.status, 0) << refused.output;
    EXPECT_NE(refused.output.find("kelvane/console 'console' refused: the system console follows "
                                  "the foreground virtual console here (tty0)"),
              std::string::npos)
        << refused.output;
    EXPECT_NE(refused.output.find("give a virtual console such as tty1"), std::string::npos);
    EXPECT_EQ(isEnabled(station, kUnit), "disabled");
    EXPECT_EQ(isEnabled(station, kGetty).find("masked"), std::string::npos);
    EXPECT_TRUE(unitIs(station, kGetty, "active"));
    EXPECT_NE(station.inside({"debconf-show", "kelvane"}).output.find("kelvane/console: none"),
              std::string::npos);
    // Without that console, the same answer is the kiosk.
    const CommandResult taken = reconfigure(station, {"kelvane kelvane/console string console"});
    ASSERT_EQ(taken.status, 0) << taken.output;
    EXPECT_TRUE(atMenu(station.console(), kBootTimeout));
    EXPECT_TRUE(station.powerOff());
}

// An image being built: /usr/sbin/policy-rc.d forbids every start, and the
// package starts, stops and restarts nothing, only enables and disables.
TEST(StationAdministrator, PolicyRcdIsRespected) {
    PrinterListener printer;
    Station station(preseedFor(printer.setting()));
    ASSERT_TRUE(atMenu(station.console(), kBootTimeout));
    ASSERT_EQ(insideShell(station,
                          "printf '#!/bin/sh\\nexit 101\\n' >/usr/sbin/policy-rc.d && "
                          "chmod 755 /usr/sbin/policy-rc.d")
                  .status,
              0);
    const std::string kiosk = station.unitProperty("MainPID");
    const CommandResult upgraded = insideShell(station, kReinstall);
    ASSERT_EQ(upgraded.status, 0) << upgraded.output;
    EXPECT_NE(upgraded.output.find("policy-rc.d forbids"), std::string::npos) << upgraded.output;
    EXPECT_EQ(station.unitProperty("MainPID"), kiosk);

    const CommandResult none = reconfigure(station, {"kelvane kelvane/console string none"});
    ASSERT_EQ(none.status, 0) << none.output;
    EXPECT_EQ(isEnabled(station, kUnit), "disabled");
    EXPECT_EQ(station.unitProperty("MainPID"), kiosk);
    EXPECT_EQ(trimmed(station.inside({"systemctl", "is-active", kGetty}).output), "inactive");
    EXPECT_TRUE(station.powerOff());
}

// A kiosk that the administrator enabled by hand, outside the questions,
// goes with the package: dpkg -r stops it and gives the console its login,
// and the purge leaves no link behind.
TEST(StationAdministrator, AKioskEnabledByHandIsGivenBackAtRemove) {
    PrinterListener printer;
    Station station(preseedFor(printer.setting(), "none"));
    PtyProcess& console = station.console();
    ASSERT_TRUE(showsLogin(console));
    const CommandResult enabled = insideShell(
        station, "systemctl mask --now console-getty && systemctl enable --now kelvane@console");
    ASSERT_EQ(enabled.status, 0) << enabled.output;
    ASSERT_TRUE(atMenu(console, kBootTimeout));

    const CommandResult removed = station.inside({"dpkg", "--remove", "kelvane"});
    ASSERT_EQ(removed.status, 0) << removed.output;
    EXPECT_EQ(station.unitProperty("ActiveState"), "inactive");
    EXPECT_TRUE(unitIs(station, kGetty, "active"));
    ASSERT_TRUE(showsLogin(console));
    const CommandResult purged = station.inside({"dpkg", "--purge", "kelvane"});
    ASSERT_EQ(purged.status, 0) << purged.output;
    const CommandResult left =
        insideShell(station,
                    "find /etc/systemd /etc/modules-load.d -name '*kelvane*' 2>/dev/null; "
                    "ls -d /run/kelvane /var/lib/kelvane 2>/dev/null");
    EXPECT_EQ(left.output, "");
    EXPECT_EQ(isEnabled(station, kGetty).find("masked"), std::string::npos);
    EXPECT_TRUE(station.powerOff());
}

// A print server that takes the connection and never answers: the listing
// ends in a few seconds with the machine's own devices and one line for the
// server, and the questions still offer those devices.
TEST(StationAdministrator, ListingDevicesIsBoundedAgainstASilentPrintServer) {
    PrinterListener printer;
    PrinterListener silent;
    const std::string server = silent.setting().substr(std::string("socket://").size());
    Station station(preseedFor(printer.setting()));
    ASSERT_TRUE(atMenu(station.console(), kBootTimeout));
    // The machine's serial port, as udev would make its node.
    const CommandResult node =
        insideShell(station,
                    "test -e /sys/class/tty/ttyS0 && mknod -m 660 /dev/ttyS0 c 4 64 && "
                    "chgrp dialout /dev/ttyS0");
    if (node.status != 0) GTEST_SKIP() << "no serial port on this machine: " << node.output;
    const auto started = Clock::now();
    const CommandResult listed =
        insideShell(station, "CUPS_SERVER=" + server +
                                 " timeout 10 kelvane --list-devices 2>/root/list.err; "
                                 "echo \"status $?\"; cat /root/list.err");
    std::cout << "station: --list-devices against a silent print server took "
              << std::chrono::duration<double>(Clock::now() - started).count() << " s\n";
    EXPECT_EQ(listed.output.substr(0, listed.output.find('\t')), "/dev/ttyS0") << listed.output;
    EXPECT_NE(listed.output.find("\nstatus 0\nkelvane: print server " + server +
                                 ": did not answer within 3 s\n"),
              std::string::npos)
        << listed.output;

    PtyProcess questions(readlineQuestions(station, {{"CUPS_SERVER", server}}));
    const auto& shows = showing;
    ASSERT_TRUE(questions.waitFor(shows("Label printer of this station:"), "the printer"));
    questions.send("\r");
    ASSERT_TRUE(questions.waitFor(shows("/dev/ttyS0 (serial port with a UART"),
                                  "the serial port offered", kRestartTimeout));
    questions.send("1\r");
    ASSERT_TRUE(questions.waitFor(shows("Console of the station's kiosk:"), "the console"));
    questions.send("console\r");
    ASSERT_TRUE(questions.waitFor(shows("Keep each label's data"), "the journal's data"));
    questions.send("yes\r");
    EXPECT_EQ(questions.waitForExit(), e2e::ExitStatus::exited(0)) << questions.screen().dump();
    EXPECT_NE(settingsFile(station).find("\nKELVANE_SCANNER=/dev/ttyS0\n"), std::string::npos)
        << settingsFile(station);
    EXPECT_TRUE(station.powerOff());
}

/// A preseeded boolean and the setting it must give.
struct LogDataAnswer {
    std::string value;
    std::string setting;
};

// A preseeded boolean is read as debconf reads it: true is yes, anything
// else no.
TEST(StationAdministrator, APreseededBooleanIsReadAsDebconfReadsIt) {
    PrinterListener printer;
    Station station(preseedFor(printer.setting(), "none"));
    for (const LogDataAnswer& row : std::vector<LogDataAnswer>{
             {"no", "no"}, {"true", "yes"}, {"false", "no"}, {"true", "yes"}}) {
        SCOPED_TRACE(row.value);
        const CommandResult set =
            reconfigure(station, {"kelvane kelvane/log-data boolean " + row.value});
        ASSERT_EQ(set.status, 0) << set.output;
        EXPECT_NE(settingsFile(station).find("\nKELVANE_LOG_DATA=" + row.setting + "\n"),
                  std::string::npos)
            << settingsFile(station);
    }
    EXPECT_TRUE(station.powerOff());
}

// Until a machine with a parallel port is booted for it: a printer answer
// /dev/lpN makes the package's file that loads the lp module at boot; another
// printer and the purge take it away.
TEST(StationAdministrator, AParallelPortPrinterHasItsModuleLoadedAtBoot) {
    PrinterListener printer;
    Station station(preseedFor("/dev/lp0", "none"));
    const std::string file = "/etc/modules-load.d/kelvane.conf";
    const auto modules = [&] {
        return insideShell(station, "grep -v '^#' " + file + " 2>&1").output;
    };
    EXPECT_EQ(modules(), "lp\n");
    ASSERT_EQ(reconfigure(station, {"kelvane kelvane/printer string " + printer.setting()}).status,
              0);
    EXPECT_NE(modules().find("No such file"), std::string::npos);
    ASSERT_EQ(reconfigure(station, {"kelvane kelvane/printer string /dev/lp1"}).status, 0);
    EXPECT_EQ(modules(), "lp\n");
    ASSERT_EQ(station.inside({"dpkg", "--purge", "kelvane"}).status, 0);
    EXPECT_NE(modules().find("No such file"), std::string::npos);
    EXPECT_TRUE(station.powerOff());
}

}  // namespace
}  // namespace kelvane::station
