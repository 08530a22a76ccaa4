#pragma once

// What the station tests do at a station again and again: the kiosk's
// screens, the labels at the printer, the package's answers and runs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/printer_listener.h"
#include "e2e/pty_process.h"
#include "station/station.h"

namespace kelvane::station {

inline const std::string kMenuPrompt = "Please Select Desired Option ";
inline const std::string kCountPrompt = "How Many Barcodes To Print?  ";
inline const std::string kDataPrompt = "Please Enter Data ";
inline const std::string kKeyWait = "Hit any key to return to system";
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
