#include "e2e/system_call_trace.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace kelvane::e2e {

std::string straceProgram() {
    for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
        if (::access(path, X_OK) == 0) return path;
    }
    return {};
}

ProcessOptions underStrace(ProcessOptions options, const std::string& output,
                           const std::vector<std::string>& straceArguments) {
    std::vector<std::string> arguments = {straceProgram(), "-f", "-o", output};
    arguments.insert(arguments.end(), straceArguments.begin(), straceArguments.end());
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    options.arguments = std::move(arguments);
    // A sanitizer build's leak check stops the program's threads with ptrace at
    // the end, which a traced program cannot; the rest of its checks stay on.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.environment.emplace_back("ASAN_OPTIONS",
                                     std::string(asan != nullptr ? asan : "") + ":detect_leaks=0");
    return options;
}

std::size_t callsNaming(const std::string& trace, std::string_view call, std::string_view path) {
    const std::string opening = std::string(call) + "(";
    const std::string named = "<" + std::string(path) + ">";
    std::istringstream lines(trace);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);) {
        // "PID call(...": the process id first, as -f writes it.
        const std::size_t start = line.find_first_not_of("0123456789 ");
        if (start == std::string::npos || line.compare(start, opening.size(), opening) != 0) {
            continue;
        }
        if (path.empty() || line.find(named, start) != std::string::npos) ++count;
    }
    return count;
}

}  // namespace kelvane::e2e
