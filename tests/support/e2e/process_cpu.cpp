#include "e2e/process_cpu.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

namespace kelvane::e2e {

std::chrono::milliseconds processorTime(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    std::ifstream file(path);
    const std::string stat((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    // The command name in parentheses may hold blanks; the fields after it do not.
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) throw std::runtime_error("cannot read " + path);
    std::istringstream fields(stat.substr(nameEnd + 1));
    // After the name: state (3) ... utime (14) and stime (15).
    std::string field;
    for (int number = 3; number < 14; ++number) fields >> field;
    long long userTicks = 0;
    long long systemTicks = 0;
    if (!(fields >> userTicks >> systemTicks)) throw std::runtime_error("cannot read " + path);
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    return std::chrono::milliseconds((userTicks + systemTicks) * 1000 / ticksPerSecond);
}

}  // namespace kelvane::e2e
