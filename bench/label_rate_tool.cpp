// Labels per second from typed data read from a redirected standard input,
// into /dev/null and into a pty whose master this tool reads, for two data
// lengths: the cost per label should follow the label's bytes, since every
// printer byte is its own write. Beside them a bare loop of the same one-byte
// writes into /dev/null, and the system calls of a label under strace, the
// program's and the bare loop's.

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "e2e/kelvane_run.h"
#include "e2e/label_bytes.h"
#include "e2e/printer_pty.h"
#include "e2e/system_call_trace.h"

namespace {

using namespace kelvane;
using Clock = std::chrono::steady_clock;

/// Reads a printer pty's master on a thread of its own until told to stop,
/// counting the bytes.
class PrinterDrain {
  public:
    explicit PrinterDrain(int master) : master_(master), stop_(eventfd(0, EFD_CLOEXEC)) {
        thread_ = std::thread([this] { run(); });
    }
    ~PrinterDrain() { finish(); }
    PrinterDrain(const PrinterDrain&) = delete;
    PrinterDrain& operator=(const PrinterDrain&) = delete;

    /// Reads what is left and stops; gives the bytes read in all.
    std::size_t finish() {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            if (::write(stop_, &one, sizeof one) < 0) std::perror("eventfd");
            thread_.join();
            ::close(stop_);
        }
        return bytes_;
    }

  private:
    void run() {
        std::vector<char> buffer(65536);
        bool stopping = false;
        for (;;) {
            pollfd fds[2] = {{master_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (!stopping && ::poll(fds, 2, -1) < 0) continue;
            stopping = stopping || (fds[1].revents & POLLIN) != 0;
            const ssize_t got = ::read(master_, buffer.data(), buffer.size());
            if (got > 0) {
                bytes_ += static_cast<std::size_t>(got);
            } else if (stopping) {
                return;  // the program has ended: nothing more will come
            }
        }
    }

    int master_;
    int stop_;
    std::size_t bytes_ = 0;
    std::thread thread_;
};

double childCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string digits(std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out += static_cast<char>('0' + i % 10);
    return out;
}

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;
};

Run runOnce(bool intoPty, int count, const std::string& data) {
    std::string input = "2\r" + std::to_string(count) + "\r";
    for (int i = 0; i < count; ++i) input += data + "\r";
    input += "4\r";
    const e2e::TemporaryFile keys(input);

    std::optional<e2e::PrinterPty> printer;
    std::vector<std::string> extra;
    if (intoPty) {
        printer.emplace();
        extra = {"--printer", printer->path()};
    }
    e2e::ProcessOptions options = bench::programOptions(extra);
    options.input = e2e::InputSource::File;
    options.inputFile = keys.path();

    const double cpuBefore = childCpuSeconds();
    const auto start = Clock::now();
    std::optional<PrinterDrain> drain;
    if (printer) drain.emplace(printer->master());
    e2e::PtyProcess program(options);
    const e2e::ExitStatus status = program.waitForExit(e2e::Timeout{600000});
    Run run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpuSeconds = childCpuSeconds() - cpuBefore;
    if (status != e2e::ExitStatus::exited(0)) {
        std::fprintf(stderr, "bench: the program ended with another status\n");
        std::exit(1);
    }
    if (drain) {
        const std::size_t expected = e2e::labelBytes(data, e2e::LabelPlace::FirstOfRun).size() +
                                     static_cast<std::size_t>(count - 1) *
                                         e2e::labelBytes(data, e2e::LabelPlace::Later).size();
        const std::size_t got = drain->finish();
        if (got != expected) {
            std::fprintf(stderr, "bench: the printer got %zu bytes, not %zu\n", got, expected);
            std::exit(1);
        }
    }
    return run;
}

double selfCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// The printer bytes of `count` labels written to /dev/null as the program
/// writes them, one write() a byte, with nothing else around them: the least
/// that the printer's pacing costs.
void bareLoop(int count, const std::string& data) {
    const std::string first = e2e::labelBytes(data, e2e::LabelPlace::FirstOfRun);
    const std::string later = e2e::labelBytes(data, e2e::LabelPlace::Later);
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror("bench: /dev/null");
        std::exit(1);
    }
    for (int label = 0; label < count; ++label) {
        for (const char byte : label == 0 ? first : later) {
            if (::write(fd, &byte, 1) != 1) {
                std::perror("bench: write");
                std::exit(1);
            }
        }
    }
    ::close(fd);
}

/// CPU per label of the bare loop, in microseconds.
double bareLoopCpuPerLabel(int count, const std::string& data) {
    const double before = selfCpuSeconds();
    bareLoop(count, data);
    return (selfCpuSeconds() - before) * 1e6 / count;
}

/// The system calls of one label: those on the printer (/dev/null) and all.
struct LabelCalls {
    double printerWrites = 0;
    double printerPolls = 0;
    double writes = 0;
    double polls = 0;
};

/// Runs `options` to its end under strace and counts its calls per label.
LabelCalls tracedCalls(e2e::ProcessOptions options, int count) {
    const e2e::TemporaryFile trace("");
    e2e::PtyProcess program(e2e::underStrace(std::move(options), trace.path(),
                                             {"-qq", "-y", "-e", "trace=write,poll,ppoll"}));
    if (program.waitForExit(e2e::Timeout{600000}) != e2e::ExitStatus::exited(0)) {
        std::fprintf(stderr, "bench: a traced run ended with another status\n");
        std::exit(1);
    }
    std::ifstream file(trace.path());
    const std::string calls{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    auto perLabel = [&](std::string_view call, std::string_view path) {
        return static_cast<double>(e2e::callsNaming(calls, call, path)) / count;
    };
    LabelCalls result;
    result.printerWrites = perLabel("write", "/dev/null");
    result.printerPolls = perLabel("poll", "/dev/null") + perLabel("ppoll", "/dev/null");
    result.writes = perLabel("write", "");
    result.polls = perLabel("poll", "") + perLabel("ppoll", "");
    return result;
}

/// The program's calls for `count` typed labels into /dev/null.
LabelCalls programCalls(int count, const std::string& data) {
    std::string input = "2\r" + std::to_string(count) + "\r";
    for (int i = 0; i < count; ++i) input += data + "\r";
    input += "4\r";
    const e2e::TemporaryFile keys(input);
    e2e::ProcessOptions options = bench::programOptions();
    options.input = e2e::InputSource::File;
    options.inputFile = keys.path();
    return tracedCalls(std::move(options), count);
}

/// The bare loop's calls, this tool run again with --bare-loop.
LabelCalls bareLoopCalls(int count, const std::string& data) {
    e2e::ProcessOptions options;
    options.arguments = {std::filesystem::read_symlink("/proc/self/exe").string(), "--bare-loop",
                         std::to_string(count), std::to_string(data.size())};
    return tracedCalls(std::move(options), count);
}

void reportCalls(const std::string& what, const LabelCalls& calls, const std::string& note) {
    bench::report("printer writes per label, " + what, calls.printerWrites, "calls", note);
    bench::report("printer polls per label, " + what, calls.printerPolls, "calls", note);
    bench::report("all writes per label, " + what, calls.writes, "calls", note);
    bench::report("all polls per label, " + what, calls.polls, "calls", note);
}

int countArgument(int argc, char** argv, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0) return std::max(1, std::atoi(argv[i + 1]));
    }
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--bare-loop") == 0) {
        bareLoop(std::max(1, std::atoi(argv[2])),
                 digits(static_cast<std::size_t>(std::atoi(argv[3]))));
        return 0;
    }
    const int runs = bench::runsArgument(argc, argv, 3);
    const int count = countArgument(argc, argv, 20000);
    for (const bool intoPty : {false, true}) {
        for (const std::size_t length : {std::size_t{10}, std::size_t{200}}) {
            const std::string data = digits(length);
            std::vector<double> rates;
            std::vector<double> cpuPerLabel;
            for (int run = 0; run < runs; ++run) {
                const Run r = runOnce(intoPty, count, data);
                rates.push_back(count / r.seconds);
                cpuPerLabel.push_back(r.cpuSeconds * 1e6 / count);
            }
            const double bytes =
                static_cast<double>(e2e::labelBytes(data, e2e::LabelPlace::Later).size());
            const std::string sink = intoPty ? "pty" : "/dev/null";
            const std::string what = std::to_string(length) + "-byte data into " + sink;
            const std::string note = std::to_string(count) + " labels of " +
                                     std::to_string(static_cast<int>(bytes)) +
                                     " printer bytes, median of " + std::to_string(runs) + " runs";
            bench::report("labels per second, " + what, bench::median(rates), "labels/s", note);
            bench::report("CPU per label, " + what, bench::median(cpuPerLabel), "us", note);
            bench::report("CPU per printer byte, " + what, bench::median(cpuPerLabel) / bytes, "us",
                          note);
            if (!intoPty) {
                std::vector<double> bareCpu;
                for (int run = 0; run < runs; ++run)
                    bareCpu.push_back(bareLoopCpuPerLabel(count, data));
                bench::report("CPU per label, bare loop of the same writes, " + what,
                              bench::median(bareCpu), "us", note);
            }
        }
    }
    // The system calls, counted under strace (which slows every call down, so
    // fewer labels).
    if (e2e::straceProgram().empty()) {
        std::fprintf(stderr, "bench: no strace here; the system calls are left out\n");
        return 0;
    }
    const int traced = std::min(count, 500);
    for (const std::size_t length : {std::size_t{10}, std::size_t{200}}) {
        const std::string data = digits(length);
        const std::string what = std::to_string(length) + "-byte data into /dev/null";
        const std::string note = std::to_string(traced) + " labels under strace -f -y";
        reportCalls("kelvane, " + what, programCalls(traced, data), note);
        reportCalls("bare loop, " + what, bareLoopCalls(traced, data), note);
    }
    return 0;
}
