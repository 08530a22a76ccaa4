// Time from spawning the program until its title screen stands on the pty.

#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench_support.h"

int main(int argc, char** argv) {
    using namespace kelvane;
    using Clock = std::chrono::steady_clock;
    const int runs = bench::runsArgument(argc, argv, 15);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        // A long pause keeps the title up; the run is ended by a signal.
        e2e::PtyProcess program(bench::programOptions({}, 60000));
        bench::require(program.waitFor([](const e2e::Screen& s) { return !s.blank(16, 28, 47); },
                                       "the whole title screen"),
                       "title screen");
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        program.signal(SIGTERM);
        program.waitForExit();
    }
    bench::report("start-up to the title screen", bench::median(times), "ms",
                  "median of " + std::to_string(runs) + " runs");
    return 0;
}
