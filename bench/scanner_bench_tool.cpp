// Scanner benchmarks on the real program: the program runs under a pty of its
// own as its terminal, the scanner is another pty pair whose master this tool
// writes, the printer is /dev/null.
//
//   scanner_bench_tool drain KELVANE FIELDS INTERVAL_US
//       Scanner mode with a count of FIELDS; one field of 13 digits and a CR
//       is written every INTERVAL_US microseconds (0: as fast as the line
//       takes them). Prints one line:
//       result=ok|overflow|failed fields=.. interval_us=.. sent=.. seconds=..
//       fields_per_second=.. characters_per_second=.. longest_silence_ms=..
//       (the longest time without terminal output while fields were sent)
//       sender_late_ms=.. (this tool's own worst lateness)
//       cpu_us_per_field=.. (the program's CPU time, start and end included,
//       over the fields sent) exit=..
//   scanner_bench_tool idle KELVANE SECONDS
//       Scanner mode waiting for a field that does not come. Prints the CPU
//       time and the wake-ups of all the program's threads over SECONDS:
//       stat_ms=.. (utime+stime) sched_ms=.. wakeups=.. threads=..

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

/// One field as a scanner of EAN-13 codes sends it.
constexpr std::string_view kField = "4006381333931\r";

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "scanner_bench_tool: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

/// Everything the program writes to its terminal, read on a thread of its own
/// so that the program never waits for its terminal.
class TerminalReader {
  public:
    explicit TerminalReader(int master) : master_(master) {
        thread_ = std::thread([this] { run(); });
    }
    ~TerminalReader() { thread_.join(); }
    TerminalReader(const TerminalReader&) = delete;
    TerminalReader& operator=(const TerminalReader&) = delete;

    /// Waits until `text` has been written `occurrence` times in all.
    bool waitFor(std::string_view text, int occurrence, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            return count(text) >= occurrence || ended_;
        }) && count(text) >= occurrence;
    }
    bool seen(std::string_view text) {
        std::lock_guard lock(mutex_);
        return output_.find(text) != std::string::npos;
    }
    /// From now on, keeps the longest time between two pieces of output.
    void startTiming() {
        std::lock_guard lock(mutex_);
        timing_ = true;
        lastOutput_ = Clock::now();
    }
    /// Stops timing; gives the longest silence of the program in seconds.
    double stopTiming() {
        std::lock_guard lock(mutex_);
        timing_ = false;
        return std::chrono::duration<double>(longestGap_).count();
    }

  private:
    int count(std::string_view text) const {
        int found = 0;
        for (auto at = output_.find(text); at != std::string::npos;
             at = output_.find(text, at + text.size())) {
            ++found;
        }
        return found;
    }
    void run() {
        char buffer[8192];
        for (;;) {
            const ssize_t got = read(master_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            std::lock_guard lock(mutex_);
            if (got <= 0) {
                ended_ = true;  // EIO: the program has let go of the terminal
                changed_.notify_all();
                return;
            }
            output_.append(buffer, static_cast<std::size_t>(got));
            if (timing_) {
                const auto now = Clock::now();
                longestGap_ = std::max(longestGap_, now - lastOutput_);
                lastOutput_ = now;
            }
            changed_.notify_all();
        }
    }

    int master_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    bool ended_ = false;
    bool timing_ = false;
    Clock::time_point lastOutput_;
    Clock::duration longestGap_{};
    std::thread thread_;
};

/// The program under a new pty, with a pty pair as its scanner.
struct Program {
    pid_t pid = -1;
    int pidFd = -1;
    int terminal = -1;      ///< master of the program's terminal
    int scanner = -1;       ///< master of the scanner line, non-blocking
    int scannerSlave = -1;  ///< kept open so that the line stays up between visits
};

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (errno == EAGAIN) {
            pollfd room{fd, POLLOUT, 0};
            poll(&room, 1, 1000);
        } else if (errno != EINTR) {
            die("write");
        }
    }
}

Program start(const std::string& kelvane) {
    Program program;
    char scannerName[256] = {};
    if (openpty(&program.scanner, &program.scannerSlave, scannerName, nullptr, nullptr) != 0) {
        die("openpty for the scanner");
    }
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int terminalSlave = -1;
    if (openpty(&program.terminal, &terminalSlave, nullptr, nullptr, &size) != 0) {
        die("openpty for the terminal");
    }
    for (const int fd : {program.scanner, program.scannerSlave, program.terminal}) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    fcntl(program.scanner, F_SETFL, fcntl(program.scanner, F_GETFL) | O_NONBLOCK);

    std::vector<std::string> arguments = {kelvane,     "--pause-ms", "0",        "--printer",
                                          "/dev/null", "--scanner",  scannerName};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (text.starts_with("KELVANE_") || text.starts_with("TERM=") ||
            text.starts_with("LANG=") || text.starts_with("LC_")) {
            continue;
        }
        environment.emplace_back(text);
    }
    environment.emplace_back("TERM=xterm-256color");
    environment.emplace_back("LANG=C.UTF-8");
    std::vector<char*> argv;
    for (auto& word : arguments) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    program.pid = fork();
    if (program.pid < 0) die("fork");
    if (program.pid == 0) {
        if (setsid() < 0 || ioctl(terminalSlave, TIOCSCTTY, 0) != 0) _exit(126);
        for (int fd = 0; fd < 3; ++fd) dup2(terminalSlave, fd);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(terminalSlave);
    program.pidFd = static_cast<int>(syscall(SYS_pidfd_open, program.pid, 0));
    if (program.pidFd < 0) die("pidfd_open");
    return program;
}

/// The exit status, or -1 when the program did not end within `timeout`
/// (it is killed then). `cpuSeconds`: the CPU time of all its threads.
int awaitExit(Program& program, std::chrono::milliseconds timeout, double* cpuSeconds = nullptr) {
    pollfd ended{program.pidFd, POLLIN, 0};
    if (poll(&ended, 1, static_cast<int>(timeout.count())) <= 0) kill(program.pid, SIGKILL);
    int raw = 0;
    rusage usage{};
    while (wait4(program.pid, &raw, 0, &usage) < 0 && errno == EINTR) {
    }
    if (cpuSeconds != nullptr) {
        auto seconds = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
        };
        *cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    close(program.pidFd);
    close(program.scanner);
    close(program.scannerSlave);
    if (WIFEXITED(raw) && ended.revents != 0) return WEXITSTATUS(raw);
    return -1;
}

/// Menu option 1 and the count; true once the first field is awaited.
bool enterScannerMode(Program& program, TerminalReader& terminal, long count) {
    if (!terminal.waitFor("Desired", 1, 10s)) return false;
    writeAll(program.terminal, "1\r");
    if (!terminal.waitFor("Barcodes", 1, 10s)) return false;
    writeAll(program.terminal, std::to_string(count) + "\r");
    return terminal.waitFor("Converter", 1, 10s);
}

int drain(const std::string& kelvane, long fields, long intervalMicroseconds) {
    Program program = start(kelvane);
    TerminalReader terminal(program.terminal);
    if (!enterScannerMode(program, terminal, fields)) {
        std::printf("result=failed step=scanner-mode\n");
        awaitExit(program, 0ms);
        return 1;
    }
    const std::string_view overflow = "overflow";
    const auto began = Clock::now();
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    long sent = 0;
    // How late this side is against its own pacing: load on the machine, not
    // the program's doing.
    double senderLate = 0;
    terminal.startTiming();
    for (; sent < fields; ++sent) {
        if (intervalMicroseconds > 0) {
            next.tv_nsec += intervalMicroseconds * 1000;
            while (next.tv_nsec >= 1000000000) {
                next.tv_nsec -= 1000000000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const double late = static_cast<double>(now.tv_sec - next.tv_sec) +
                                static_cast<double>(now.tv_nsec - next.tv_nsec) / 1e9;
            senderLate = std::max(senderLate, late);
        }
        // After an overflow the program closes the line: stop feeding it.
        if (sent % 64 == 0 && terminal.seen(overflow)) break;
        writeAll(program.scanner, kField);
    }
    const double longestSilence = terminal.stopTiming();
    // Typed ahead: the menu reads it once the last label is done.
    writeAll(program.terminal, "4\r");
    const auto deadline = began + 60s + std::chrono::microseconds(intervalMicroseconds) * fields;
    int status = -1;
    for (;;) {
        pollfd ended{program.pidFd, POLLIN, 0};
        if (poll(&ended, 1, 300) > 0) break;
        if (Clock::now() > deadline) break;
        // The key wait after a report: any key once its short pause is over.
        if (terminal.seen("Hit any key")) writeAll(program.terminal, " ");
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    double cpuSeconds = 0;
    status = awaitExit(program, 0ms, &cpuSeconds);
    const char* result = status == 0 ? "ok" : status == 69 ? "overflow" : "failed";
    std::printf(
        "result=%s fields=%ld interval_us=%ld sent=%ld seconds=%.3f fields_per_second=%.1f "
        "characters_per_second=%.1f longest_silence_ms=%.1f sender_late_ms=%.1f "
        "cpu_us_per_field=%.1f exit=%d\n",
        result, fields, intervalMicroseconds, sent, seconds, static_cast<double>(sent) / seconds,
        static_cast<double>(sent * static_cast<long>(kField.size())) / seconds,
        longestSilence * 1000, senderLate * 1000,
        sent > 0 ? cpuSeconds * 1e6 / static_cast<double>(sent) : 0.0, status);
    return status == 0 ? 0 : 1;
}

/// CPU time and context switches of every thread of `pid`.
struct Usage {
    double statMs = 0;
    double schedMs = 0;
    long switches = 0;
    int threads = 0;
};

Usage usageOf(pid_t pid) {
    Usage usage;
    const std::string base = "/proc/" + std::to_string(pid);
    std::ifstream statFile(base + "/stat");
    std::string line;
    std::getline(statFile, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    // After the command: state is field 3, utime 14, stime 15.
    for (int number = 3; fields >> field; ++number) {
        if (number == 14) utime = std::stol(field);
        if (number == 15) stime = std::stol(field);
    }
    usage.statMs =
        static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& task : std::filesystem::directory_iterator(base + "/task")) {
        ++usage.threads;
        std::ifstream schedstat(task.path() / "schedstat");
        double onCpu = 0;
        if (schedstat >> onCpu) usage.schedMs += onCpu / 1e6;
        std::ifstream status(task.path() / "status");
        while (std::getline(status, line)) {
            if (line.starts_with("voluntary_ctxt_switches:") ||
                line.starts_with("nonvoluntary_ctxt_switches:")) {
                usage.switches += std::stol(line.substr(line.find(':') + 1));
            }
        }
    }
    return usage;
}

int idle(const std::string& kelvane, double seconds) {
    Program program = start(kelvane);
    TerminalReader terminal(program.terminal);
    if (!enterScannerMode(program, terminal, 1)) {
        std::printf("result=failed step=scanner-mode\n");
        awaitExit(program, 0ms);
        return 1;
    }
    // Let the screen output of the mode settle before the window opens.
    std::this_thread::sleep_for(200ms);
    const Usage before = usageOf(program.pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const Usage after = usageOf(program.pid);
    writeAll(program.scanner, kField);
    writeAll(program.terminal, "4\r");
    const int status = awaitExit(program, 10s);
    std::printf("stat_ms=%.1f sched_ms=%.3f wakeups=%ld threads=%d seconds=%.1f exit=%d\n",
                after.statMs - before.statMs, after.schedMs - before.schedMs,
                after.switches - before.switches, after.threads, seconds, status);
    return status == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv, argv + argc);
    if (argc == 5 && words[1] == "drain") {
        return drain(words[2], std::stol(words[3]), std::stol(words[4]));
    }
    if (argc == 4 && words[1] == "idle") return idle(words[2], std::stod(words[3]));
    std::fprintf(stderr,
                 "usage: scanner_bench_tool drain KELVANE FIELDS INTERVAL_US\n"
                 "       scanner_bench_tool idle KELVANE SECONDS\n");
    return 2;
}
