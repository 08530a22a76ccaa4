// CPU time that the program uses while it waits at the menu prompt, and how
// often it wakes up meanwhile. The goal is zero: the wait blocks in the kernel.

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

namespace {

using namespace kelvane;

/// The process's CPU time in nanoseconds: the scheduler's own account, which
/// is finer than the clock ticks of /proc/PID/stat.
double cpuNanoseconds(pid_t pid) {
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    double onCpu = 0;
    if (schedstat >> onCpu) return onCpu;
    // Without schedstat: utime + stime in clock ticks.
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(statFile, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14 || index == 15) ticks += std::stod(field);
    }
    return ticks * 1e9 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

/// Voluntary and involuntary context switches of all the process's threads.
double contextSwitches(pid_t pid) {
    double total = 0;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.find("ctxt_switches:") != std::string::npos) {
            total += std::stod(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = bench::runsArgument(argc, argv, 3);
    const auto idle = std::chrono::seconds(2);
    std::vector<double> cpu;
    std::vector<double> wakeups;
    for (int run = 0; run < runs; ++run) {
        e2e::PtyProcess program(bench::programOptions());
        bench::require(program.waitForCursor(18, 54), "menu prompt");
        // Let the first screen's write settle before counting.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const double cpuBefore = cpuNanoseconds(program.pid());
        const double switchesBefore = contextSwitches(program.pid());
        std::this_thread::sleep_for(idle);
        cpu.push_back((cpuNanoseconds(program.pid()) - cpuBefore) / 1e6);
        wakeups.push_back(contextSwitches(program.pid()) - switchesBefore);
        program.send("4\r");
        program.waitForExit();
    }
    const std::string note = "2 s at the menu prompt, median of " + std::to_string(runs) + " runs";
    bench::report("CPU time while idle", bench::median(cpu), "ms", note);
    bench::report("wake-ups while idle", bench::median(wakeups), "context switches", note);
    return 0;
}
