/*
 * Boots a QEMU guest in a child process and gives tests its console, keyboards, serial lines and
 * printer. The constructor makes a fresh folder, starts QEMU and connects to the sockets QEMU
 * opens there, then waits for the management line. From then on, scripts and console reads go
 * through that line, key presses go through QMP, and printed bytes are read from a file in the
 * folder. The destructor closes the connections, ends and reaps QEMU, and removes the folder
 * unless a test failed.
 */
#include "machine/machine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

#include "e2e/system_calls.h"
#include "machine/key_codes.h"
#include "station/command.h"

namespace kelvane::machine {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

/// The VGA's device id: the USB keyboard is bound to its display, so that
/// QMP input-send-event to this display reaches that keyboard, not the PS/2 one.
const std::string kDisplay = "video0";
/// Time for the guest to take each key press: QEMU drops key events beyond
/// its queue's length instead of waiting.
constexpr auto kKeyInterval = std::chrono::milliseconds(60);

// A variable that is set but empty counts as unset.
std::string environmentValue(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

// A file that is missing, or that ends at or before `from`, gives an empty string. `qemuLog` can
// therefore be called before QEMU has written anything.
std::string readFile(const fs::path& path, std::size_t from = 0) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

Machine::Machine() {
    const fs::path disk = environmentValue("KELVANE_MACHINE_DISK", "");
    if (disk.empty() || !fs::is_regular_file(disk / "disk.img")) {
        throw std::runtime_error(
            "KELVANE_MACHINE_DISK names no folder with disk.img (tests/machine/prepare-disk.sh "
            "makes it)");
    }
    accelerator_ = environmentValue("KELVANE_MACHINE_ACCEL", "tcg");
    // The folder is made next to the disk's. `mkdtemp` replaces the X's in place, which is why it
    // gets the string's writable buffer.
    std::string pattern = (disk.parent_path() / "boot-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) e2e::fail("mkdtemp " + pattern);
    folder_ = pattern;
    start();
    try {
        qmp_ = std::make_unique<QmpClient>(folder_ + "/qmp", e2e::kGenerousTimeout);
        control_ = std::make_unique<ControlLine>(folder_ + "/control", e2e::kGenerousTimeout);
        uart_ = std::make_unique<UnixStream>(folder_ + "/uart", e2e::kGenerousTimeout);
        // The connection plugs the FTDI into the bus: it is there from the boot on.
        plugFtdi();
        const auto booting = Clock::now();
        control_->waitUntilReady(kBootTimeout);
        std::cout << "machine: management line ready "
                  << std::chrono::duration<double>(Clock::now() - booting).count()
                  << " s after QEMU's start (" << accelerator_ << ")\n";
    } catch (const std::exception& error) {
        // A failed connection or boot says little by itself, so QEMU's log and the management
        // line's log are added to the message.
        throw std::runtime_error(std::string(error.what()) + "\n" + qemuLog());
    }
}

void Machine::start() {
    const fs::path disk = environmentValue("KELVANE_MACHINE_DISK", "");
    const std::string& w = folder_;
    // Every value other than "kvm" selects software emulation, with a thread for each virtual CPU.
    const std::string accel =
        accelerator_ == "kvm" ? std::string("kvm") : std::string("tcg,thread=multi");
    // The order of the `-serial` options decides the ports: the first is the guest's ttyS0, the
    // second ttyS1. `wait=off` lets the boot go on before anyone has connected to the sockets.
    // `panic=-1` makes a kernel panic reboot at once, which `-no-reboot` turns into QEMU's exit.
    // `snapshot=on` keeps the guest's writes out of the disk image.
    std::vector<std::string> arguments = {
        station::findProgram("qemu-system-x86_64"), "-machine", "pc", "-accel", accel, "-smp", "4",
        "-m", "1024", "-nodefaults", "-no-user-config", "-display", "none", "-nic", "none",
        "-no-reboot", "-device", "VGA,id=" + kDisplay, "-kernel", (disk / "vmlinuz").string(),
        "-initrd", (disk / "initrd.img").string(),
        // The kernel's console is the management line, kept quiet; tty1 stays
        // the kiosk's, in VGA text mode.
        "-append",
        "root=/dev/vda rw console=ttyS0 nomodeset quiet loglevel=3 "
        "systemd.show_status=no panic=-1",
        "-drive", "file=" + (disk / "disk.img").string() + ",format=raw,if=virtio,snapshot=on",
        "-chardev",
        "socket,id=control,path=" + w + "/control,server=on,wait=off,logfile=" + w + "/control.log",
        "-serial", "chardev:control", "-chardev",
        "socket,id=uart,path=" + w + "/uart,server=on,wait=off", "-serial", "chardev:uart",
        "-chardev", "file,id=printer,path=" + w + "/printer.out", "-parallel", "chardev:printer",
        "-device", "qemu-xhci,id=xhci", "-chardev",
        "socket,id=ftdi,path=" + w + "/ftdi,server=on,wait=off", "-device",
        "usb-serial,bus=xhci.0,chardev=ftdi,serial=KV0001", "-device",
        "usb-kbd,bus=xhci.0,serial=KV0002,display=" + kDisplay, "-qmp",
        "unix:" + w + "/qmp,server=on,wait=off", "-pidfile", w + "/qemu.pid"};
    // These pointers lead into the strings of `arguments`, which must not change from here to
    // `execv`. They and the log's path are prepared before the fork, so the child has nothing left
    // to allocate.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string log = w + "/qemu.log";

    qemu_ = fork();
    if (qemu_ < 0) e2e::fail("fork");
    // The kernel ties the death signal to the thread that forked, so a `Machine` has to be created
    // on a thread that lives as long as QEMU is needed.
    if (qemu_ == 0) {
        // QEMU never outlives the test, however the test ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        // `_exit` skips the exit handlers and the buffered output that the child copied from the
        // test process. 127 is the shell's usual status for a command that could not be run.
        if (out < 0 || in < 0) _exit(127);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
}

Machine::~Machine() {
    control_.reset();
    ftdi_.reset();
    uart_.reset();
    if (qmp_) {
        try {
            qmp_->execute("quit");
        } catch (const std::exception&) {
            // Already going; the kill below makes sure.
        }
        qmp_.reset();
    }
    if (qemu_ > 0) {
        const auto deadline = Clock::now() + e2e::kGenerousTimeout;
        int status = 0;
        // 0 means that QEMU is still running; any other result ends the loop. After the deadline
        // the kill is followed by a blocking wait, so no zombie is left behind.
        while (waitpid(qemu_, &status, WNOHANG) == 0) {
            if (Clock::now() >= deadline) {
                kill(qemu_, SIGKILL);
                waitpid(qemu_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // The first check covers the running test, the second the whole program so far. The second is
    // needed because the machine can be destroyed after its last test, when no test is current.
    if (::testing::Test::HasFailure() || ::testing::UnitTest::GetInstance()->Failed()) {
        std::cerr << "machine folder kept for a look: " << folder_ << "\n";
        return;
    }
    std::error_code ignored;
    // The overload with an error code does not report a failed removal by throwing, which in a
    // destructor would end the program.
    fs::remove_all(folder_, ignored);
}

std::string Machine::qemuLog() const {
    return "QEMU's log:\n" + readFile(folder_ + "/qemu.log") + "\nthe management line:\n" +
           readFile(folder_ + "/control.log");
}

UnixStream& Machine::ftdi() {
    // After `unplugFtdi` the pointer is null, and this gives a clear error instead of a crash.
    if (!ftdi_) throw std::logic_error("the FTDI is unplugged");
    return *ftdi_;
}

void Machine::plugFtdi() {
    // This returns once the socket is connected. The guest still needs a moment to enumerate the
    // device, so a caller who wants its link must wait for it.
    ftdi_ = std::make_unique<UnixStream>(folder_ + "/ftdi", e2e::kGenerousTimeout);
}

CommandResult Machine::run(const std::string& script, Timeout timeout) {
    return control_->run(script, timeout);
}

ConsoleText Machine::console() {
    // Each look at the screen is a script on the management line and takes its turn with the
    // others there.
    const CommandResult read = run(consoleCommand(1));
    if (read.status != 0) throw std::runtime_error("cannot read tty1: " + read.output);
    return parseConsole(read.output);
}

::testing::AssertionResult Machine::waitForConsole(
    const std::function<bool(const ConsoleText&)>& done, std::string_view what, Timeout timeout) {
    const auto deadline = Clock::now() + timeout;
    ConsoleText now;
    for (;;) {
        now = console();
        if (done(now)) return ::testing::AssertionSuccess();
        // The deadline is checked after the read, so a timeout of 0 still gives one full look.
        // `now` outlives the loop for the failure message, which shows the last text seen.
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return ::testing::AssertionFailure()
           << "tty1 did not show " << what << " within " << timeout.count() << " ms\n"
           << now.dump();
}

::testing::AssertionResult Machine::waitForText(int row, int column, const std::string& text,
                                                Timeout timeout) {
    return waitForConsole(
        [&](const ConsoleText& console) { return console.shows(row, column, text); },
        "\"" + text + "\" at row " + std::to_string(row) + ", column " + std::to_string(column),
        timeout);
}

void Machine::typeOnKeyboard(std::string_view text) {
    for (const char character : text) {
        nlohmann::json keys = nlohmann::json::array();
        for (const std::string& key : keysFor(character)) {
            keys.push_back({{"type", "qcode"}, {"data", key}});
        }
        // The keys of one character go in a single command, so 'A' is pressed as shift and a
        // together. They are held for 20 ms, well within the 60 ms pause that follows.
        qmp_->execute("send-key", {{"keys", keys}, {"hold-time", 20}});
        std::this_thread::sleep_for(kKeyInterval);
    }
}

void Machine::typeOnUsbKeyboard(std::string_view text) {
    for (const char character : text) {
        const std::vector<std::string> keys = keysFor(character);
        nlohmann::json events = nlohmann::json::array();
        for (const std::string& key : keys) {
            events.push_back(
                {{"type", "key"},
                 {"data", {{"down", true}, {"key", {{"type", "qcode"}, {"data", key}}}}}});
        }
        // Keys are released in reverse, so Shift covers the whole press: 'H' gives shift down, h
        // down, h up, shift up.
        for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
            events.push_back(
                {{"type", "key"},
                 {"data", {{"down", false}, {"key", {{"type", "qcode"}, {"data", *key}}}}}});
        }
        qmp_->execute("input-send-event", {{"device", kDisplay}, {"events", events}});
        std::this_thread::sleep_for(kKeyInterval);
    }
}

std::string Machine::takePrinted(std::size_t count, Timeout timeout) {
    // The parallel port's file grows as the guest's lp driver writes; no
    // event tells when.
    const auto deadline = Clock::now() + timeout;
    std::string got;
    for (;;) {
        // Each pass reads everything after the bytes already taken, so `got` is replaced, not
        // extended.
        got = readFile(folder_ + "/printer.out", printedTaken_);
        if (got.size() >= count || Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The minimum cuts off a surplus but never pads a short result with zero bytes. With 30 bytes
    // waiting and a `count` of 20, 20 are returned and the next call starts at the 21st.
    got.resize(std::min(got.size(), count));
    printedTaken_ += got.size();
    return got;
}

// `printedTaken_` stays as it is, so the same bytes are still there for `takePrinted`.
std::string Machine::untakenPrinted() { return readFile(folder_ + "/printer.out", printedTaken_); }

}  // namespace kelvane::machine
