#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/pty_process.h"
#include "station/command.h"

namespace kelvane::station {

using e2e::Timeout;

/// How long a booted station may take to show the menu; it takes a few
/// seconds, but CI machines are loaded.
inline constexpr Timeout kBootTimeout{90000};
/// A restart of the kiosk unit: its RestartSec, the program's start, the title.
inline constexpr Timeout kRestartTimeout{30000};

/// The station root made by prepare-root.sh, named by KELVANE_STATION_ROOT.
std::string preparedRoot();

/// A packing station booted with systemd-nspawn from a fresh copy of the
/// prepared root, its console a pty read through libvterm. The container runs
/// in a PID namespace of its own whose first process is systemd-nspawn: when
/// that ends, however it ends, every process of the station ends with it. The
/// destructor kills a station still running and removes the copy (kept when
/// the test failed, for a look at its journal).
class Station {
  public:
    /// A file of the station's root: its path below the root and its content.
    using File = std::pair<std::string, std::string>;

    /// Boots with `settings` (NAME=value lines) as /etc/default/kelvane and
    /// `files` written into the root.
    explicit Station(const std::vector<std::string>& settings, const std::vector<File>& files = {});

    /// The answers a site preseeds ("kelvane kelvane/printer string ..." lines).
    struct Preseed {
        std::vector<std::string> lines;
    };
    /// Boots a station whose package was installed anew with `preseed` (the
    /// prepared package purged first, so that nothing of it is left), the way
    /// a site sets up a fleet: no settings written by hand.
    explicit Station(const Preseed& preseed);
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    /// The station's console.
    e2e::PtyProcess& console() { return *console_; }
    /// The copy of the root the station runs on.
    const std::string& root() const { return root_; }

    /// What the installation with the preseeded answers printed.
    const std::string& installOutput() const { return installOutput_; }

    /// Runs `command` inside the booted station (all its namespaces).
    CommandResult inside(const std::vector<std::string>& command);
    /// The arguments that run `command` there, for a command on a terminal.
    std::vector<std::string> insideArguments(const std::vector<std::string>& command);
    /// A property of the kiosk unit, as `systemctl show` gives it.
    std::string unitProperty(std::string_view property);

    /// Powers the station off as its administrator would, and waits for the
    /// container to end.
    ::testing::AssertionResult powerOff(Timeout timeout = kBootTimeout);

    /// The station's persistent journal, read from the host with journalctl:
    /// `arguments` (matches, -u, ...) are added after `--directory` and `-o json`.
    CommandResult journal(const std::vector<std::string>& arguments) const;

  private:
    pid_t initPid();
    void copyRoot();
    void boot();

    std::string root_;
    std::string machine_;
    std::string machineId_;
    pid_t initPid_ = -1;
    std::unique_ptr<e2e::PtyProcess> console_;
    std::string installOutput_;
};

}  // namespace kelvane::station
