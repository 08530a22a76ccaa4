/*
 * Boots a private copy of a prepared root as a systemd-nspawn container on a pty and gives tests
 * ways into it. Both constructors start with copyRoot, which sets root_, machine_ and machineId_,
 * then put the settings in place and call boot last, so that systemd finds them when it starts.
 * Work inside the station goes through initPid, which waits for the container's systemd and
 * remembers its pid. journal reads the copy's files from the host and needs no running station.
 */
#include "station/station.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kelvane::station {
namespace {

namespace fs = std::filesystem;

/// Parent and name of every process, from /proc/PID/stat.
struct ProcessEntry {
    pid_t parent = 0;
    std::string name;
};

// Processes come and go while /proc is read, so the table is not a picture of one instant.
std::map<pid_t, ProcessEntry> processTable() {
    std::map<pid_t, ProcessEntry> table;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        // Process folders have names made of digits alone; this passes over others such as "self".
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process that ended after it was listed has no stat to read and is left out.
        if (!std::getline(stat, line)) continue;
        // "PID (NAME) STATE PPID ...": the name may hold blanks and parentheses.
        const auto open = line.find('(');
        // The last parenthesis closes the name: "42 (a) b) S 1" gives the name "a) b", and the
        // rest, two characters on, starts at the state "S".
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        table[static_cast<pid_t>(std::stol(name))] = {parent,
                                                      line.substr(open + 1, close - open - 1)};
    }
    return table;
}

// Climbs from parent to parent. A process does not count as its own descendant, since the
// comparison follows the step up. The limit of 64 steps ends the walk even if the table should
// hold a loop.
bool descendsFrom(const std::map<pid_t, ProcessEntry>& table, pid_t pid, pid_t ancestor) {
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
        const auto found = table.find(pid);
        if (found == table.end()) return false;
        pid = found->second.parent;
        if (pid == ancestor) return true;
    }
    return false;
}

// The kernel's UUID has 36 characters, four of them dashes; without these it is the 32 hex digits
// a machine-id file holds. A file that cannot be read leaves the text empty and ends in the throw.
std::string newMachineId() {
    std::ifstream uuid("/proc/sys/kernel/random/uuid");
    std::string text;
    std::getline(uuid, text);
    std::string id;
    for (const char c : text) {
        if (c != '-') id += c;
    }
    if (id.size() != 32) throw std::runtime_error("no random UUID from the kernel");
    return id;
}

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::trunc);
    out << content;
    // Flushing here brings a write error, such as a full disk, to light; the stream's destructor
    // would swallow it.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

std::string preparedRoot() {
    const char* root = std::getenv("KELVANE_STATION_ROOT");
    if (root == nullptr || *root == '\0' || !fs::is_directory(root)) {
        throw std::runtime_error(
            "KELVANE_STATION_ROOT names no station root (tests/station/prepare-root.sh makes it)");
    }
    return root;
}

void Station::copyRoot() {
    const fs::path prepared = preparedRoot();
    // The copy is made beside the prepared root, where it normally shares a file system with it
    // and cp can clone blocks instead of copying them; --reflink=auto falls back to a plain copy.
    std::string pattern = (prepared.parent_path() / "boot-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
    root_ = pattern + "/root";
    // A name of its own, so that stations of other runs on the machine do not meet.
    machine_ = "kelvane-" + fs::path(pattern).filename().string();
    // root_ must not exist yet: cp would put the copy inside an existing folder instead of giving
    // it this name.
    const CommandResult copied = runCommand({"cp", "-a", "--reflink=auto", prepared, root_});
    if (copied.status != 0)
        throw std::runtime_error("cannot copy the station root: " + copied.output);
    // journald names its folder under /var/log/journal after the machine id, and journal() builds
    // its path from the same value. It therefore has to be written before the station boots.
    machineId_ = newMachineId();
    writeFile(fs::path(root_) / "etc/machine-id", machineId_ + "\n");
}

void Station::boot() {
    e2e::ProcessOptions options;
    // systemd-nspawn as the first process of a new PID namespace: it cannot
    // end without taking the station's processes along.
    options.arguments = {findProgram("unshare"),
                         "--pid",
                         "--fork",
                         "--kill-child",
                         "--mount-proc",
                         "--",
                         findProgram("systemd-nspawn"),
                         "--quiet",
                         "--directory=" + root_,
                         "--boot",
                         "--machine=" + machine_,
                         "--register=no",
                         "--keep-unit",
                         "--link-journal=no"};
    // The pid of this process is that of unshare, the outermost one; initPid looks for the
    // station's systemd among its descendants.
    console_ = std::make_unique<e2e::PtyProcess>(options);
}

Station::Station(const std::vector<std::string>& settings, const std::vector<File>& files) {
    copyRoot();
    std::string lines;
    for (const std::string& line : settings) lines += line + "\n";
    // The file is truncated first, so no setting of the prepared root remains beside those given.
    writeFile(fs::path(root_) / "etc/default/kelvane", lines);
    for (const auto& [path, content] : files) {
        // `path` has to be relative: joined with an absolute one, operator/ would drop root_ and
        // name a file of the host.
        const fs::path target = fs::path(root_) / path;
        fs::create_directories(target.parent_path());
        writeFile(target, content);
    }
    boot();
}

Station::Station(const Preseed& preseed) {
    copyRoot();
    std::string lines;
    for (const std::string& line : preseed.lines) lines += line + "\n";
    writeFile(fs::path(root_) / "root/preseed", lines);
    // As a site's installation does it: the answers first, then the package,
    // with no one to ask.
    const CommandResult installed =
        runCommand({"systemd-nspawn", "--quiet", "--directory=" + root_, "--machine=" + machine_,
                    "--register=no", "--keep-unit", "--link-journal=no", "--pipe", "sh", "-c",
                    "dpkg --purge kelvane >/dev/null && debconf-set-selections /root/preseed && "
                    "DEBIAN_FRONTEND=noninteractive dpkg -i /root/kelvane.deb"});
    std::error_code ignored;
    // The installation ran in a container of the same machine name, so its leftover is cleared
    // before boot starts the next one. With the error code, a folder that is not there is no
    // failure.
    fs::remove("/run/systemd/nspawn/propagate/" + machine_, ignored);
    installOutput_ = installed.output;
    if (installed.status != 0) {
        throw std::runtime_error("the preseeded installation failed: " + installed.output);
    }
    boot();
}

Station::~Station() {
    // Killing the process group ends systemd-nspawn and so the whole station.
    console_.reset();
    // systemd-nspawn leaves an empty folder of the machine's name under /run.
    std::error_code ignored;
    fs::remove("/run/systemd/nspawn/propagate/" + machine_, ignored);
    // root_ is the "root" folder inside the one mkdtemp made, so its parent is what has to be
    // removed.
    const fs::path folder = fs::path(root_).parent_path();
    if (::testing::Test::HasFailure()) {
        std::cerr << "station root kept for a look: " << root_ << "\n";
        return;
    }
    runCommand({"rm", "-rf", "--one-file-system", folder});
}

// The first call may block for up to kBootTimeout, looking every 50 ms, and throws when the time
// is up or the console's process has ended. Later calls return the remembered pid at once.
pid_t Station::initPid() {
    if (initPid_ > 0) return initPid_;
    const auto deadline = std::chrono::steady_clock::now() + kBootTimeout;
    while (std::chrono::steady_clock::now() < deadline && console_->running()) {
        const auto table = processTable();
        for (const auto& [pid, entry] : table) {
            // The name has to be equal, which rules out systemd-nspawn, and the descent rules out
            // the host's own systemd. The map runs in rising pid order, so the container's first
            // process is normally met before any systemd started later for a user session.
            if (entry.name == "systemd" && descendsFrom(table, pid, console_->pid())) {
                initPid_ = pid;
                return initPid_;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("the station's systemd did not start");
}

// nsenter is looked up on the host, the command itself inside the station. The "--" keeps the
// command's options from being read as nsenter's.
std::vector<std::string> Station::insideArguments(const std::vector<std::string>& command) {
    std::vector<std::string> arguments = {findProgram("nsenter"), "--target",
                                          std::to_string(initPid()), "--all", "--"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return arguments;
}

CommandResult Station::inside(const std::vector<std::string>& command) {
    return runCommand(insideArguments(command));
}

std::string Station::unitProperty(std::string_view property) {
    CommandResult shown =
        inside({"systemctl", "show", "--value", "--property=" + std::string(property),
                "kelvane@console.service"});
    while (!shown.output.empty() && shown.output.back() == '\n') shown.output.pop_back();
    return shown.output;
}

::testing::AssertionResult Station::powerOff(Timeout timeout) {
    // systemd's own signal for a power-off, as `systemctl poweroff` would ask.
    if (kill(initPid(), SIGRTMIN + 4) != 0) {
        return ::testing::AssertionFailure() << "cannot signal the station's systemd";
    }
    const auto status = console_->exitWithin(timeout);
    // No status means the time ran out; this has to be settled before the status is dereferenced
    // below.
    if (!status) {
        return ::testing::AssertionFailure()
               << "the station did not power off within " << timeout.count() << " ms\n"
               << console_->screen().dump();
    }
    if (*status != e2e::ExitStatus::exited(0)) {
        return ::testing::AssertionFailure() << "systemd-nspawn ended with " << *status;
    }
    return ::testing::AssertionSuccess();
}

// The caller's arguments come last, so matches and options add to the fixed ones. A failing
// journalctl does not throw; its status is in the result.
CommandResult Station::journal(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command = {"journalctl", "--no-pager",
                                        "--directory=" + root_ + "/var/log/journal/" + machineId_,
                                        "--output=json"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runCommand(command);
}

}  // namespace kelvane::station
