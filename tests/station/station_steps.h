#pragma once

// What the station tests do at a station again and again: the kiosk's
// screens, the labels at the printer, the package's answers and runs.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/printer_listener.h"
#include "e2e/prompts.h"
#include "e2e/pty_process.h"
#include "station/station.h"

namespace kelvane::station {

using e2e::kDataPrompt;
using e2e::kKeyWait;
using e2e::kMenuPrompt;
using e2e::kPrintCountPrompt;
inline const std::string kTitle = "||||| Kelvane |||||";
/// A scanner setting that names no device in the station.
inline const std::string kMissingScanner = "/dev/ttyUSB7";
inline const std::string kUnit = "kelvane@console.service";

/// Settings written by hand: the printer `printer`, a missing scanner, a short pause.
std::vector<std::string> kioskSettings(const e2e::PrinterListener& printer);

bool showsTitle(const e2e::Screen& screen);
/// Whether `screen` shows `text` anywhere.
bool screenHolds(const e2e::Screen& screen, const std::string& text);

/// The menu, its cursor at the entry.
::testing::AssertionResult atMenu(e2e::PtyProcess& console, Timeout timeout = kRestartTimeout);

/// The key that ends a report's key wait, sent until the next start's title
/// shows: the wait drops keys typed during its pause, and an Esc that reaches
/// the next start's menu only erases an empty entry.
::testing::AssertionResult pressKeyUntilTitle(e2e::PtyProcess& console);

/// Keyboard mode, one label of `data`, which the printer must get byte for
/// byte as the first label of the program's run; then the menu again.
::testing::AssertionResult printOneLabel(e2e::PtyProcess& console, e2e::PrinterListener& printer,
                                         const std::string& data);

/// At a data prompt of keyboard mode asked for two labels: the labels AB and
/// CD, which the printer must get byte for byte as the run's first and the
/// next; then the menu again.
::testing::AssertionResult printLabelsABAndCD(e2e::PtyProcess& console,
                                              e2e::PrinterListener& printer);

/// Menu option 4: the printer's connection closed, then the kiosk's next start
/// at its menu.
::testing::AssertionResult leaveAndStartAgain(e2e::PtyProcess& console,
                                              e2e::PrinterListener& printer);

/// What waits for `text` anywhere on a screen.
std::function<bool(const e2e::Screen&)> showing(const std::string& text);

/// The package's questions asked again on a terminal of 50x132, in debconf's
/// readline frontend, with `environment` besides.
e2e::ProcessOptions readlineQuestions(
    Station& station, std::vector<std::pair<std::string, std::string>> environment = {});

/// Polls the kiosk unit until `property` has `value`.
::testing::AssertionResult unitReaches(Station& station, const std::string& property,
                                       const std::string& value, Timeout timeout);

/// Polls `unit` in the station until `systemctl is-active` says `state`.
::testing::AssertionResult unitIs(Station& station, const std::string& unit,
                                  const std::string& state, Timeout timeout = kRestartTimeout);

/// The fleet's preseed lines, as the README gives them.
Station::Preseed preseedFor(const std::string& printer, const std::string& console = "console");

/// New answers and dpkg-reconfigure with no one to ask, as a site's
/// configuration management runs them in a booted station.
CommandResult reconfigure(Station& station, const std::vector<std::string>& answers);

/// The package's check of the printer: a connection that sends nothing.
::testing::AssertionResult checkedWithoutSending(e2e::PrinterListener& printer);

std::string settingsFile(Station& station);

/// The station as Kelvane 1.2.0 left it: that package (this one with its
/// version, no questions, the settings file a conffile of its own and a unit
/// without a runtime folder, as 1.2.0 shipped them), the file edited and the
/// kiosk enabled by hand.
CommandResult installAsVersion120(Station& station, const std::string& printerSetting);

}  // namespace kelvane::station
