// kelvane --check against real devices: pty pairs, /dev/null, files, locks and
// loopback sockets. The binary runs without a terminal: standard input is
// /dev/null and its output goes to pipes.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/case_name.h"
#include "e2e/private_network.h"
#include "e2e/pty_process.h"
#include "e2e/terminal_settings.h"

namespace {

using namespace std::chrono_literals;

// Generous: a check that takes this long has hung.
constexpr auto kRunLimit = 30s;

struct CheckRun {
    int exitStatus = -1;
    std::string out;
    std::string err;
};

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

// How a check is started and when it is sent a signal.
struct CheckStart {
    /// Put before the program on the command line (a program that execs it).
    std::vector<std::string> wrapper;
    /// Sent once this descriptor is readable, instead of after the first line.
    int signalWhenReadable = -1;
};

// Runs `kelvane --check ARGS...` with a bare environment and collects what it
// writes; fails the test (and kills the child) when it does not end in time.
// With `signalAfterFirstLine`, that signal is sent once the first line is out.
CheckRun runCheck(const std::vector<std::string>& args, int signalAfterFirstLine = 0,
                  const CheckStart& start = {}) {
    std::array<int, 2> outPipe{};
    std::array<int, 2> errPipe{};
    EXPECT_EQ(::pipe2(outPipe.data(), O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(errPipe.data(), O_CLOEXEC), 0);
    Fd outRead(outPipe[0]), outWrite(outPipe[1]), errRead(errPipe[0]), errWrite(errPipe[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), 2);

    std::vector<std::string> argv = start.wrapper;
    argv.insert(argv.end(), {KELVANE_BINARY, "--check"});
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvPointers;
    for (auto& arg : argv) argvPointers.push_back(arg.data());
    argvPointers.push_back(nullptr);
    std::string path = "PATH=/usr/bin:/bin";
    std::array<char*, 2> envp{path.data(), nullptr};

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv.front().c_str(), &actions, nullptr,
                                      argvPointers.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    outWrite.reset();
    errWrite.reset();
    CheckRun run;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << KELVANE_BINARY;
        return run;
    }

    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    std::array<pollfd, 3> fds{pollfd{outRead.get(), POLLIN, 0}, pollfd{errRead.get(), POLLIN, 0},
                              pollfd{start.signalWhenReadable, POLLIN, 0}};
    std::array<std::string*, 2> sinks{&run.out, &run.err};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms || ::poll(fds.data(), fds.size(), static_cast<int>(left.count())) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            ADD_FAILURE() << "kelvane --check did not end; it wrote: " << run.out << run.err;
            return run;
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            ::kill(pid, signalAfterFirstLine);
            fds[2].fd = -1;
        }
        for (std::size_t i = 0; i < sinks.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
                if (signalAfterFirstLine != 0 && start.signalWhenReadable < 0 &&
                    run.out.find('\n') != std::string::npos) {
                    ::kill(pid, signalAfterFirstLine);
                    signalAfterFirstLine = 0;
                }
            } else if (got == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A pty pair standing for a device: the program gets the slave's path, the test
// keeps the master (to see what reaches the device) and a slave fd (so the
// line stays up and its settings can be compared before and after).
struct PtyDevice {
    Fd master;
    Fd slave;
    std::string path;

    PtyDevice() {
        int masterFd = -1;
        int slaveFd = -1;
        char name[256] = {};
        if (::openpty(&masterFd, &slaveFd, name, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty failed";
            return;
        }
        master.reset(masterFd);
        slave.reset(slaveFd);
        path = name;
    }

    bool receivedNothing() const {
        pollfd fd{master.get(), POLLIN, 0};
        return ::poll(&fd, 1, 0) == 0;
    }

    termios settings() const {
        termios now{};
        EXPECT_EQ(::tcgetattr(slave.get(), &now), 0);
        return now;
    }
};

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && ::cfgetispeed(&a) == ::cfgetispeed(&b) &&
           ::cfgetospeed(&a) == ::cfgetospeed(&b);
}

class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelvane-check.XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    std::filesystem::path path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The kinds of device a setting can name, each made for real by the fixture.
enum class Device { Pty, DevNull, RegularFile, Missing, LockedPty };

const char* nameOf(Device device) {
    switch (device) {
        case Device::Pty:
            return "Pty";
        case Device::DevNull:
            return "DevNull";
        case Device::RegularFile:
            return "RegularFile";
        case Device::Missing:
            return "Missing";
        case Device::LockedPty:
            return "LockedPty";
    }
    return "?";
}

struct Case {
    Device printer;
    Device scanner;
    std::string printerVerdict;  // what follows "printer PATH: "
    std::string scannerVerdict;
    int exitStatus;
};

class DeviceCheck : public ::testing::TestWithParam<Case> {
  protected:
    // Makes the device and gives the setting that names it.
    std::string make(Device device, const std::string& role) {
        switch (device) {
            case Device::Pty:
            case Device::LockedPty: {
                auto& pty = ptys_.emplace_back(std::make_unique<PtyDevice>());
                before_.push_back(pty->settings());
                if (device == Device::LockedPty) {
                    // Another program holds the device: a lock on our own
                    // open file description, as a second kelvane would take.
                    Fd holder(::open(pty->path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
                    EXPECT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
                    holders_.push_back(std::move(holder));
                }
                return pty->path;
            }
            case Device::DevNull:
                return "/dev/null";
            case Device::RegularFile: {
                const auto file = scratch_.path() / (role + ".bin");
                std::ofstream(file) << "not a device\n";
                files_.push_back(file);
                return file;
            }
            case Device::Missing:
                return scratch_.path() / (role + "-missing");
        }
        return {};
    }

    std::vector<std::unique_ptr<PtyDevice>> ptys_;
    std::vector<termios> before_;
    std::vector<Fd> holders_;
    std::vector<std::filesystem::path> files_;
    ScratchDir scratch_;
};

TEST_P(DeviceCheck, ReportsEachDeviceAndExitsWithTheFirstFailure) {
    const Case& c = GetParam();
    const std::string printer = make(c.printer, "printer");
    const std::string scanner = make(c.scanner, "scanner");

    const CheckRun run = runCheck({"--printer", printer, "--scanner", scanner});

    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.out << run.err;
    const auto lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0].rfind("printer " + printer + ": " + c.printerVerdict, 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("scanner " + scanner + ": " + c.scannerVerdict, 0), 0u) << lines[1];
    EXPECT_EQ(run.err, "");

    // The check sends nothing, and gives each line back as it found it.
    for (std::size_t i = 0; i < ptys_.size(); ++i) {
        EXPECT_TRUE(ptys_[i]->receivedNothing()) << ptys_[i]->path;
        EXPECT_TRUE(sameSettings(before_[i], ptys_[i]->settings())) << ptys_[i]->path;
    }
    // A file given as a device is left as it was.
    for (const auto& file : files_) {
        std::ifstream in(file);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a device\n");
    }
}

const std::string kOk = "ok";
const std::string kUnavailable = "Device unavailable";
const std::string kDenied = "Permission denied";

INSTANTIATE_TEST_SUITE_P(
    Devices, DeviceCheck,
    ::testing::Values(Case{Device::Pty, Device::Pty, kOk, kOk, 0},
                      Case{Device::DevNull, Device::Pty, kOk, kOk, 0},
                      Case{Device::RegularFile, Device::Pty, kUnavailable, kOk, 68},
                      Case{Device::Missing, Device::Pty, kUnavailable + " (", kOk, 68},
                      Case{Device::LockedPty, Device::Pty, kDenied, kOk, 70},
                      // The scanner must be a serial line: /dev/null and a file are not.
                      Case{Device::Pty, Device::DevNull, kOk, kUnavailable, 68},
                      Case{Device::Pty, Device::RegularFile, kOk, kUnavailable, 68},
                      Case{Device::Pty, Device::Missing, kOk, kUnavailable + " (", 68},
                      Case{Device::Pty, Device::LockedPty, kOk, kUnavailable, 68},
                      // Both failing: both reported, the printer's number wins.
                      Case{Device::LockedPty, Device::Missing, kDenied, kUnavailable, 70},
                      Case{Device::RegularFile, Device::LockedPty, kUnavailable, kUnavailable, 68}),
    [](const ::testing::TestParamInfo<Case>& param) {
        return std::string("Printer") + nameOf(param.param.printer) + "Scanner" +
               nameOf(param.param.scanner);
    });

// A scanner that keeps sending while the check opens and closes its line: the
// receiver hands what comes to the check's sink until the line is closed. Many
// runs, so that bytes arriving as the check ends are among them.
TEST(DeviceCheckScanner, AScannerSendingThroughoutTheCheckIsHarmless) {
    PtyDevice scanner;
    const int flags = ::fcntl(scanner.master.get(), F_GETFL);
    ASSERT_EQ(::fcntl(scanner.master.get(), F_SETFL, flags | O_NONBLOCK), 0);
    std::atomic<bool> done{false};
    std::thread sending([&] {
        const std::string field(4096, 'S');
        while (!done.load()) {
            if (::write(scanner.master.get(), field.data(), field.size()) < 0 && errno == EAGAIN) {
                pollfd room{scanner.master.get(), POLLOUT, 0};
                ::poll(&room, 1, 20);
            }
        }
    });
    for (int run = 0; run < 300; ++run) {
        const CheckRun check = runCheck({"--printer", "/dev/null", "--scanner", scanner.path});
        EXPECT_EQ(check.exitStatus, 0) << "run " << run << ": " << check.out << check.err;
        EXPECT_EQ(check.out, "printer /dev/null: ok\nscanner " + scanner.path + ": ok\n");
        if (check.exitStatus != 0) break;
    }
    done.store(true);
    sending.join();
}

// Another program holds the line in exclusive mode (TIOCEXCL). Root may open
// it all the same; the check must neither use the line nor clear that mode.
TEST(DeviceCheckScanner, ALineHeldExclusivelyByAnotherProgramStaysTheirs) {
    PtyDevice scanner;
    Fd holder(::open(scanner.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_GE(holder.get(), 0);
    ASSERT_EQ(::ioctl(holder.get(), TIOCEXCL), 0);

    const CheckRun run = runCheck({"--printer", "/dev/null", "--scanner", scanner.path});

    EXPECT_EQ(run.exitStatus, 68) << run.out << run.err;
    EXPECT_EQ(run.out, "printer /dev/null: ok\nscanner " + scanner.path +
                           ": Device unavailable (in use by another program)\n");
    int held = 0;
    ASSERT_EQ(::ioctl(holder.get(), TIOCGEXCL, &held), 0);
    EXPECT_NE(held, 0) << "the other program's exclusive mode was cleared";
}

// A loopback listener standing for a network printer or serial server.
class Listener {
  public:
    explicit Listener(int backlog = 4) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(fd_.get(), backlog), 0);
        EXPECT_EQ(::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
    }

    std::string setting() const { return "socket://127.0.0.1:" + std::to_string(port_); }

    // What the connection that the check made carried before it was closed;
    // nullopt when no connection came.
    std::optional<std::string> takeConnection() {
        pollfd waiting{fd_.get(), POLLIN, 0};
        if (::poll(&waiting, 1, 0) != 1) return std::nullopt;
        Fd connection(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        std::string bytes;
        for (;;) {
            // The peer has already closed: what it sent is here, then EOF.
            pollfd readable{connection.get(), POLLIN, 0};
            if (::poll(&readable, 1, 10000) != 1) {
                ADD_FAILURE() << "the check's connection stayed open";
                return bytes;
            }
            char buffer[256];
            const ssize_t got = ::read(connection.get(), buffer, sizeof buffer);
            if (got <= 0) return bytes;
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }

    // Fills the accept queue of a listener with no backlog, so that a further
    // connect gets no answer: a server that does not respond.
    void stopAnswering() {
        for (int i = 0; i < 2; ++i) {
            Fd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(port_);
            ::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers_.push_back(std::move(client));
        }
    }

    // Closes the listener, so that its port refuses connections.
    void close() { fd_.reset(); }

  private:
    Fd fd_;
    std::uint16_t port_ = 0;
    std::vector<Fd> fillers_;
};

TEST(DeviceCheckNetwork, ConnectsToBothAndSendsNothing) {
    Listener printer;
    Listener scanner;

    const CheckRun run = runCheck({"--printer", printer.setting(), "--scanner", scanner.setting()});

    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(run.out,
              "printer " + printer.setting() + ": ok\nscanner " + scanner.setting() + ": ok\n");
    EXPECT_EQ(printer.takeConnection(), std::optional<std::string>(""));
    EXPECT_EQ(scanner.takeConnection(), std::optional<std::string>(""));
}

TEST(DeviceCheckNetwork, RefusedConnectionsAreUnavailable) {
    Listener printer;
    Listener scanner;
    const std::string printerSetting = printer.setting();
    const std::string scannerSetting = scanner.setting();
    printer.close();
    scanner.close();

    const CheckRun run = runCheck({"--printer", printerSetting, "--scanner", scannerSetting});

    EXPECT_EQ(run.exitStatus, 68) << run.out << run.err;
    const auto lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0].rfind("printer " + printerSetting + ": Device unavailable (", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1].rfind("scanner " + scannerSetting + ": Device unavailable (", 0), 0u)
        << lines[1];
}

// A stop while a connection is awaited ends the check at once, with the
// signal's status, instead of waiting out the connect time.
TEST(DeviceCheckNetwork, SigtermWhileAServerDoesNotAnswerEndsWithItsStatus) {
    Listener scanner(0);
    scanner.stopAnswering();

    const CheckRun run =
        runCheck({"--printer", "/dev/null", "--scanner", scanner.setting()}, SIGTERM);

    EXPECT_EQ(run.exitStatus, 143) << run.out << run.err;
    EXPECT_EQ(run.out, "printer /dev/null: ok\n");
}

// A name lookup that gets no answer, from a resolver on loopback that drops
// every query: a stop during it ends the check at once instead of after the
// resolver's time-outs. The check runs in a network of its own, where the
// resolver takes the DNS port on 127.0.0.1, with its own /etc/resolv.conf.
TEST(DeviceCheckNetwork, SigtermDuringANameLookupWithoutAnswerEndsWithItsStatus) {
    kelvane::e2e::PrivateNetwork network;
    if (!network.started()) GTEST_SKIP() << "no network of its own: " << network.whyNotStarted();
    Fd resolver(network.udpSocket(53));
    ASSERT_GE(resolver.get(), 0) << "port 53: " << std::strerror(errno);
    ScratchDir scratch;
    const std::string resolvConf = scratch.path() / "resolv.conf";
    std::ofstream(resolvConf) << "nameserver 127.0.0.1\noptions timeout:20 attempts:1\n";
    ASSERT_TRUE(network.bindFile(resolvConf, "/etc/resolv.conf")) << std::strerror(errno);
    CheckStart start;
    start.wrapper = network.enter();
    start.signalWhenReadable = resolver.get();

    // A raw network printer, and a print server whose name libcups would look
    // up without serving signals.
    for (const char* printer :
         {"socket://printer.kelvane.test:9100", "ipp://printer.kelvane.test/printers/label1"}) {
        const CheckRun run =
            runCheck({"--printer", printer, "--scanner", "/dev/null"}, SIGTERM, start);

        EXPECT_EQ(run.exitStatus, 143) << printer << run.out << run.err;
        EXPECT_EQ(run.out, "") << printer;
        // The queries of this run are not the next run's.
        char query[512];
        while (::recv(resolver.get(), query, sizeof query, MSG_DONTWAIT) > 0) {
        }
    }
}

// A setting is shown, never obeyed: control bytes in it reach the report as
// visible escapes, not as terminal commands.
TEST(DeviceCheckReport, ShowsControlBytesOfASettingAsEscapes) {
    ScratchDir scratch;
    PtyDevice scanner;
    const std::string printer = (scratch.path() / "lp\x1b[2J\a\x7f").string();

    const CheckRun run = runCheck({"--printer", printer, "--scanner", scanner.path});

    EXPECT_EQ(run.exitStatus, 68) << run.out;
    const auto lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0].rfind("printer " + (scratch.path() / "lp").string() +
                                 "\\x1B[2J\\x07\\x7F: Device unavailable",
                             0),
              0u)
        << lines[0];
    EXPECT_EQ(run.out.find_first_of("\x1b\a\x7f"), std::string::npos);
}

// A scanner setting that names a terminal which is no scanner's line: the
// program's own terminal, the controlling terminal by its other name, a pty
// master. Refused before anything on it changes: the check's report is the
// cooked terminal's, a line each, and the terminal's settings stay.
struct TerminalAsScannerCase {
    const char* name;
    const char* setting;
    const char* why;

    friend void PrintTo(const TerminalAsScannerCase& row, std::ostream* out) { *out << row.name; }
};

class TerminalAsScanner : public ::testing::TestWithParam<TerminalAsScannerCase> {};

TEST_P(TerminalAsScanner, IsNotASerialDeviceAndTheTerminalStaysAsItWas) {
    const TerminalAsScannerCase& c = GetParam();
    kelvane::e2e::ProcessOptions options;
    options.arguments = {
        kelvane::e2e::programPath(), "--check", "--printer", "/dev/null", "--scanner", c.setting};
    options.columns = 132;  // each report on a row of its own
    kelvane::e2e::PtyProcess program(options);
    EXPECT_EQ(program.waitForExit(), kelvane::e2e::ExitStatus::exited(68));
    const auto& screen = program.screen();
    EXPECT_TRUE(screen.shows(1, 1, "printer /dev/null: ok")) << screen.dump();
    EXPECT_TRUE(screen.shows(2, 1,
                             std::string("scanner ") + c.setting + ": " + kUnavailable +
                                 " (not a serial device but " + c.why + ")"))
        << screen.dump();
    ASSERT_TRUE(program.terminalSettings());
    EXPECT_TRUE(kelvane::e2e::sameTerminalSettings(program.terminalSettingsAtStart(),
                                                   *program.terminalSettings()));
}

INSTANTIATE_TEST_SUITE_P(Settings, TerminalAsScanner,
                         ::testing::Values(TerminalAsScannerCase{"OwnTerminal", "/dev/stdin",
                                                                 "the program's own terminal"},
                                           TerminalAsScannerCase{"ControllingTerminal", "/dev/tty",
                                                                 "the controlling terminal"},
                                           TerminalAsScannerCase{"PtyMaster", "/dev/ptmx",
                                                                 "a pty master"}),
                         kelvane::e2e::caseName<TerminalAsScannerCase>);

}  // namespace
