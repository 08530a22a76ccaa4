/*
 * Drives a booted station the way someone standing at it would: keys go to the console's pty, the
 * answer is read from fixed places on the screen, and the printed label is compared as raw bytes
 * at a listener that plays the printer. Other steps run commands inside the station to change or
 * query the package and its unit. The kiosk steps hand back the first failed assertion at once
 * and, when they succeed, end at the menu with the cursor at its entry, so that they can be
 * chained. The steps that print labels depend on the program's run, because a run's first label is
 * expected to differ from the later ones.
 */
#include "station/station_steps.h"

#include <chrono>
#include <thread>

#include "e2e/keys.h"
#include "e2e/label_bytes.h"

namespace kelvane::station {

using e2e::PrinterListener;
using e2e::PtyProcess;
using e2e::Screen;
using Clock = std::chrono::steady_clock;

bool screenHolds(const Screen& screen, const std::string& text) {
    return screen.dump().find(text) != std::string::npos;
}

::testing::AssertionResult unitIs(Station& station, const std::string& unit,
                                  const std::string& state, Timeout timeout) {
    // The exit status of is-active is left aside because it is non-zero for a state such as
    // "inactive", which a caller may well be waiting for. With a timeout of zero the unit is never
    // asked and the result is a failure.
    const auto deadline = Clock::now() + timeout;
    std::string now;
    while (Clock::now() < deadline) {
        now = station.inside({"systemctl", "is-active", unit}).output;
        // systemctl ends its answer with a newline, so "active" is compared as "active\n";
        // comparing the whole output also keeps "inactive" from passing as "active".
        if (now == state + "\n") return ::testing::AssertionSuccess();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return ::testing::AssertionFailure() << unit << " is " << now << ", not " << state;
}

std::vector<std::string> kioskSettings(const PrinterListener& printer) {
    return {"KELVANE_PRINTER=" + printer.setting(), "KELVANE_SCANNER=" + kMissingScanner,
            "KELVANE_PAUSE_MS=500"};
}

bool showsTitle(const Screen& screen) { return screen.shows(8, 28, kTitle); }

::testing::AssertionResult atMenu(PtyProcess& console, Timeout timeout) {
    // The prompt is drawn before the cursor comes to rest behind it, so both are awaited before a
    // caller types. Each wait has the full timeout, so the two together may take twice as long.
    if (auto shown = console.waitForText(18, 25, kMenuPrompt, timeout); !shown) return shown;
    return console.waitForCursor(18, 54, timeout);
}

/// The key that ends a report's key wait, sent until the next start's title
/// shows: the wait drops keys typed during its pause, and an Esc that reaches
/// the next start's menu only erases an empty entry.
::testing::AssertionResult pressKeyUntilTitle(PtyProcess& console) {
    // Each round sends one Esc and gives the title half a second, so about 60 keys are sent at
    // most when every wait runs its full time.
    const auto deadline = Clock::now() + kRestartTimeout;
    while (Clock::now() < deadline) {
        console.send(e2e::keys::Escape);
        if (console.waitFor(showsTitle, "the title", Timeout{500})) break;
    }
    // The loop ends either on the title or on the deadline; this look without waiting tells the
    // two apart and supplies the failure message.
    if (auto shown = console.waitFor(showsTitle, "the title after the restart", Timeout{0});
        !shown) {
        return shown;
    }
    return atMenu(console);
}

namespace {

/// Whether the printer got `data`'s label byte for byte, as the label at
/// `place` of the program's run.
::testing::AssertionResult labelArrived(PtyProcess& console, PrinterListener& printer,
                                        const std::string& data, e2e::LabelPlace place) {
    const std::string expected = e2e::labelBytes(data, place);
    // Asks for exactly as many bytes as the expected label has, so a label that is cut short or
    // differs in one byte fails the comparison below.
    const std::string got = printer.readBytes(expected.size(), kRestartTimeout);
    if (got == expected) return ::testing::AssertionSuccess();
    // PrintToString escapes control bytes, which keeps the two labels readable in the message; the
    // screen is added to show what the program was doing meanwhile.
    return ::testing::AssertionFailure()
           << "the printer got " << ::testing::PrintToString(got) << "\ninstead of "
           << ::testing::PrintToString(expected) << "\n"
           << console.screen().dump();
}

}  // namespace

/// Keyboard mode, one label of `data`, which the printer must get byte for
/// byte as the first label of the program's run; then the menu again.
::testing::AssertionResult printOneLabel(PtyProcess& console, PrinterListener& printer,
                                         const std::string& data) {
    // The carriage return is what the Enter key sends on a terminal. Each answer is typed only
    // once its prompt is on the screen.
    console.send("2\r");
    if (auto shown = console.waitForText(12, 26, kPrintCountPrompt); !shown) return shown;
    console.send("1\r");
    if (auto shown = console.waitForText(14, 26, kDataPrompt); !shown) return shown;
    if (auto shown = console.waitForCursor(14, 44); !shown) return shown;
    console.send(data + "\r");
    if (auto arrived = labelArrived(console, printer, data, e2e::LabelPlace::FirstOfRun);
        !arrived) {
        return arrived;
    }
    return atMenu(console);
}

::testing::AssertionResult printLabelsABAndCD(PtyProcess& console, PrinterListener& printer) {
    // Nothing is awaited before AB is typed, so the console must already stand at the data prompt.
    // CD is sent only after AB's bytes have arrived, which also keeps the order of the two labels
    // certain.
    for (const auto& [data, place] :
         {std::pair{"AB", e2e::LabelPlace::FirstOfRun}, std::pair{"CD", e2e::LabelPlace::Later}}) {
        console.send(std::string(data) + "\r");
        if (auto arrived = labelArrived(console, printer, data, place); !arrived) return arrived;
    }
    return atMenu(console);
}

::testing::AssertionResult leaveAndStartAgain(PtyProcess& console, PrinterListener& printer) {
    console.send("4\r");
    // The program's own close is awaited before this side drops the connection; the other way
    // round, the check would prove nothing.
    if (!printer.closedByPeer(kRestartTimeout)) {
        return ::testing::AssertionFailure()
               << "the printer's connection stayed open after option 4";
    }
    printer.dropConnection();
    if (auto shown = console.waitFor(showsTitle, "the title after option 4", kRestartTimeout);
        !shown) {
        return shown;
    }
    return atMenu(console);
}

std::function<bool(const Screen&)> showing(const std::string& text) {
    // The text is captured by copy because the returned function outlives this call, and the
    // caller's string may be a temporary.
    return [text](const Screen& screen) { return screenHolds(screen, text); };
}

e2e::ProcessOptions readlineQuestions(
    Station& station, std::vector<std::pair<std::string, std::string>> environment) {
    e2e::ProcessOptions options;
    // Only the arguments are built here, not run, since the questions need a terminal that the
    // caller opens with these options.
    options.arguments = station.insideArguments({"dpkg-reconfigure", "kelvane"});
    options.environment = std::move(environment);
    options.environment.emplace_back("DEBIAN_FRONTEND", "readline");
    options.rows = 50;
    options.columns = 132;
    return options;
}

/// Polls the kiosk unit until `property` has `value`.
::testing::AssertionResult unitReaches(Station& station, const std::string& property,
                                       const std::string& value, Timeout timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string now;
    while (Clock::now() < deadline) {
        now = station.unitProperty(property);
        // Unlike the state in unitIs, the property is compared without a trailing newline.
        if (now == value) return ::testing::AssertionSuccess();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return ::testing::AssertionFailure()
           << property << " of " << kUnit << " is " << now << ", not " << value;
}

/// The fleet's preseed lines, as the README gives them.
Station::Preseed preseedFor(const std::string& printer, const std::string& console) {
    return {{"kelvane kelvane/printer string " + printer,
             "kelvane kelvane/scanner string " + kMissingScanner,
             "kelvane kelvane/console string " + console, "kelvane kelvane/log-data boolean true"}};
}

/// New answers and dpkg-reconfigure with no one to ask, as a site's
/// configuration management runs them in a booted station.
CommandResult reconfigure(Station& station, const std::vector<std::string>& answers) {
    std::string lines;
    for (const std::string& line : answers) lines += line + "\n";
    // The answers reach the shell as $1 ("reconfigure" fills $0), so quotes or dollar signs in
    // them are not interpreted, and '%s' keeps printf from expanding percent signs.
    // dpkg-reconfigure runs only if debconf took the answers.
    return station.inside({"sh", "-c",
                           "printf '%s' \"$1\" | debconf-set-selections && "
                           "dpkg-reconfigure -f noninteractive kelvane",
                           "reconfigure", lines});
}

/// The package's check of the printer: a connection that sends nothing.
::testing::AssertionResult checkedWithoutSending(PrinterListener& printer) {
    if (!printer.accept(kRestartTimeout)) {
        return ::testing::AssertionFailure() << "the package's check did not reach the printer";
    }
    // Reads until the package closes its end, so a byte sent at any time during the check is
    // caught.
    const std::string sent = printer.readToEnd(kRestartTimeout);
    printer.dropConnection();
    if (!sent.empty()) {
        return ::testing::AssertionFailure() << "the check sent " << ::testing::PrintToString(sent);
    }
    return ::testing::AssertionSuccess();
}

std::string settingsFile(Station& station) {
    return station.inside({"cat", "/etc/default/kelvane"}).output;
}

CommandResult installAsVersion120(Station& station, const std::string& printerSetting) {
    // Purges the installed package, unpacks its .deb, alters the control files and builds it again
    // as 1.2.0. The settings are edited after the installation, so dpkg sees a conffile changed by
    // the administrator; /root/edited keeps a copy for comparison. console-getty is masked before
    // the kiosk starts because both would use the same console. The printer setting lands in a sed
    // replacement delimited by |, so it must hold no spaces, |, & or backslash.
    const std::string script = R"(set -e
dpkg --purge kelvane >/dev/null
rm -rf /root/old && dpkg-deb -R /root/kelvane.deb /root/old
rm -f /root/old/DEBIAN/config /root/old/DEBIAN/templates /root/old/DEBIAN/preinst /root/old/DEBIAN/prerm
sed -i "/^RuntimeDirectory=/d" /root/old/lib/systemd/system/kelvane@.service
sed -i 's/^Version: .*/Version: 1.2.0/' /root/old/DEBIAN/control
printf '#!/bin/sh
set -e
[ "$1" != configure ] || getent passwd kelvane >/dev/null ||
    adduser --system --group --quiet --no-create-home --home /nonexistent kelvane
'     >/root/old/DEBIAN/postinst
printf '#!/bin/sh
exit 0
' >/root/old/DEBIAN/postrm
mkdir -p /root/old/etc/default
cp /root/old/usr/share/kelvane/kelvane.default /root/old/etc/default/kelvane
echo /etc/default/kelvane >/root/old/DEBIAN/conffiles
dpkg-deb -b /root/old /root/kelvane-1.2.0.deb >/dev/null
dpkg -i /root/kelvane-1.2.0.deb >/dev/null
adduser --quiet kelvane lp && adduser --quiet kelvane dialout
sed -i "s|^#KELVANE_PRINTER=/dev/lp0\$|KELVANE_PRINTER="$1"|" /etc/default/kelvane
echo KELVANE_PAUSE_MS=500 >>/etc/default/kelvane
echo KELVANE_SCANNER=/dev/ttyUSB9 >>/etc/default/kelvane
systemctl mask --now --quiet console-getty.service
systemctl enable --now --quiet kelvane@console.service
cp /etc/default/kelvane /root/edited
)";
    return station.inside({"sh", "-c", script, "old", printerSetting});
}

}  // namespace kelvane::station
