// Labels per second from typed data read from a redirected standard input,
// into /dev/null and into a pty whose master this tool reads, for two data
// lengths: the cost per label should follow the label's bytes, since every
// printer byte is its own write.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "e2e/kelvane_run.h"
#include "e2e/label_bytes.h"
#include "e2e/printer_pty.h"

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

int countArgument(int argc, char** argv, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0) return std::max(1, std::atoi(argv[i + 1]));
    }
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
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
        }
    }
    return 0;
}
