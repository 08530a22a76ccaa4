// Labels through the print system beside a raw network printer, in one run:
// a queue of a private CUPS scheduler (cups:QUEUE), an IPP printer
// (ippeveprinter, ipp://) and socket:// straight to the printer. For each,
// labels per second from a redirected input (spawn until the last label's
// bytes are at the printer), and the time from the Enter of an entry to the
// label's last byte at the printer, one entry at a time under a pty (median
// and 99th percentile). The printer is a loopback listener of this tool.

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "e2e/kelvane_run.h"
#include "e2e/label_bytes.h"
#include "e2e/print_server.h"
#include "e2e/printer_listener.h"

namespace {

using namespace kelvane;
using Clock = std::chrono::steady_clock;

constexpr int kRateLabels = 200;
constexpr int kLatencyLabels = 101;
const std::string kData = "4006381333931";

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

/// The printer side: the jobs at a backend listener, or the one connection
/// of a raw network printer.
struct Sink {
    std::unique_ptr<e2e::BackendListener> jobs;
    std::unique_ptr<e2e::PrinterListener> stream;
    std::size_t streamBytes = 0;

    /// Waits until `labels` labels in all have come.
    bool waitFor(int labels) {
        if (jobs)
            return jobs->waitForJobs(static_cast<std::size_t>(labels), e2e::Timeout{120000})
                       .size() >= static_cast<std::size_t>(labels);
        if (streamBytes == 0 && !stream->accept()) return false;
        const std::size_t first = e2e::labelBytes(kData, e2e::LabelPlace::FirstOfRun).size();
        const std::size_t later = e2e::labelBytes(kData, e2e::LabelPlace::Later).size();
        const std::size_t total = first + later * static_cast<std::size_t>(labels - 1);
        streamBytes += stream->readBytes(total - streamBytes).size();
        return streamBytes == total;
    }
};

/// Ends the measurement, and with it the servers, when a step did not happen.
void check(const ::testing::AssertionResult& result, const std::string& step) {
    if (!result) throw std::runtime_error(step + ": " + result.message());
}

/// A printer setting with the listener behind it.
struct Route {
    std::string setting;
    std::vector<std::pair<std::string, std::string>> environment;
    Sink sink;
    std::unique_ptr<e2e::IppPrinter> ipp;
};

void measure(const std::string& name, const std::function<Route()>& makeRoute) {
    {
        Route route = makeRoute();
        Sink& sink = route.sink;
        std::string input = "2\r" + std::to_string(kRateLabels) + "\r";
        for (int i = 0; i < kRateLabels; ++i) input += kData + "\r";
        input += "4\r";
        e2e::TemporaryFile file(input);
        e2e::ProcessOptions options = bench::programOptions({"--printer", route.setting});
        options.environment = route.environment;
        options.input = e2e::InputSource::File;
        options.inputFile = file.path();
        options.outputToPipe = true;
        const auto start = Clock::now();
        e2e::PtyProcess program(options);
        const bool all = sink.waitFor(kRateLabels);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        program.waitForExit();
        if (!all) throw std::runtime_error(name + ": not every label arrived");
        bench::report("labels a second, " + name, kRateLabels / seconds, "labels/s",
                      std::to_string(kRateLabels) + " labels of 13 bytes");
    }
    {
        Route route = makeRoute();
        Sink& sink = route.sink;
        e2e::ProcessOptions options = bench::programOptions({"--printer", route.setting});
        options.environment = route.environment;
        e2e::PtyProcess program(options);
        check(program.waitForText(18, 25, "Please Select Desired Option "), "menu");
        program.send("2\r");
        check(program.waitForText(12, 26, "How Many Barcodes To Print?  "), "count");
        program.send(std::to_string(kLatencyLabels) + "\r");
        std::vector<double> latencies;
        for (int i = 1; i <= kLatencyLabels; ++i) {
            check(program.waitForCursor(14, 44), "data prompt");
            const auto enter = Clock::now();
            program.send(kData + "\r");
            if (!sink.waitFor(i)) {
                throw std::runtime_error(name + ": label " + std::to_string(i) + " did not arrive");
            }
            latencies.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - enter).count());
            // The program has written the entry's line; the cursor goes back
            // to the prompt for the next one.
            check(program.waitFor([](const e2e::Screen& s) { return s.cursorRow() == 14; },
                                  "next prompt"),
                  "next prompt");
        }
        bench::report("Enter to last byte, median, " + name, bench::median(latencies), "ms",
                      std::to_string(kLatencyLabels) + " entries typed one at a time");
        bench::report("Enter to last byte, 99th percentile, " + name, percentile(latencies, 0.99),
                      "ms", "");
        program.send("4\r");
        program.waitForExit();
    }
}

void measureAll() {
    e2e::PrintServer server;
    if (!server.started()) throw std::runtime_error(server.whyNotStarted());
    int queues = 0;
    measure("CUPS queue", [&] {
        Route route;
        route.sink.jobs = std::make_unique<e2e::BackendListener>();
        const std::string queue = "bench" + std::to_string(++queues);
        if (!server.addQueue(queue, route.sink.jobs->deviceUri())) {
            throw std::runtime_error("lpadmin failed");
        }
        route.setting = "cups:" + queue;
        route.environment = server.clientEnvironment();
        return route;
    });
    measure("ipp:// to ippeveprinter", [&] {
        Route route;
        route.sink.jobs = std::make_unique<e2e::BackendListener>();
        route.ipp = std::make_unique<e2e::IppPrinter>(*route.sink.jobs);
        if (!route.ipp->started()) throw std::runtime_error("ippeveprinter did not start");
        route.setting = route.ipp->uri();
        return route;
    });
    measure("socket:// direct", [&] {
        Route route;
        route.sink.stream = std::make_unique<e2e::PrinterListener>();
        route.setting = route.sink.stream->setting();
        return route;
    });
}

}  // namespace

int main() {
    // The servers are stopped by their destructors on every way out.
    try {
        measureAll();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
