#pragma once

// Helpers shared by the benchmark tools: the program under a pty without the
// test clock, medians, and one output line per figure.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/process_options.h"
#include "e2e/pty_process.h"

namespace kelvane::bench {

/// The real binary with the wall clock as it is (no preload) and the given
/// pause; the devices are /dev/null unless `extra` names others.
inline e2e::ProcessOptions programOptions(std::vector<std::string> extra = {}, int pauseMs = 0) {
    e2e::ProcessOptions options;
    options.arguments = {e2e::programPath(), "--pause-ms", std::to_string(pauseMs)};
    bool printer = false;
    bool scanner = false;
    for (const std::string& word : extra) {
        printer = printer || word == "--printer";
        scanner = scanner || word == "--scanner";
    }
    if (!printer) options.arguments.insert(options.arguments.end(), {"--printer", "/dev/null"});
    if (!scanner) options.arguments.insert(options.arguments.end(), {"--scanner", "/dev/null"});
    options.arguments.insert(options.arguments.end(), extra.begin(), extra.end());
    return options;
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/// One figure: a tab-separated line that run-all.sh puts into its table.
inline void report(std::string_view name, double value, std::string_view unit,
                   std::string_view note = "") {
    std::printf("%.*s\t%.6g\t%.*s\t%.*s\n", static_cast<int>(name.size()), name.data(), value,
                static_cast<int>(unit.size()), unit.data(), static_cast<int>(note.size()),
                note.data());
    std::fflush(stdout);
}

/// Ends the tool when a step that the figures depend on did not happen.
inline void require(const ::testing::AssertionResult& result, std::string_view step) {
    if (result) return;
    std::fprintf(stderr, "bench: %.*s failed: %s\n", static_cast<int>(step.size()), step.data(),
                 result.message());
    std::exit(1);
}

/// `--runs N` from the command line, or `fallback`.
inline int runsArgument(int argc, char** argv, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) == "--runs") return std::max(1, std::atoi(argv[i + 1]));
    }
    return fallback;
}

}  // namespace kelvane::bench
