// Bytes that the program sends to its terminal for a keystroke that appends to
// an entry and for a Backspace at the entry's end, read from the pty's master
// between screen states. The screens themselves are screen_bytes_tool's.

#include <string>
#include <vector>

#include "bench_support.h"
#include "e2e/keys.h"

namespace {

using namespace kelvane;

constexpr int kPromptRow = 18;
constexpr int kEntryColumn = 54;

struct Counts {
    double perKey = 0;
    double perBackspace = 0;
};

Counts measureOnce() {
    e2e::PtyProcess program(bench::programOptions({}, 0));
    bench::require(program.waitForCursor(kPromptRow, kEntryColumn), "menu prompt");
    Counts counts;

    // Keys typed at the end of the entry, one at a time, each awaited.
    const std::string typed = "1234567";
    std::size_t before = program.screen().raw().size();
    for (std::size_t i = 0; i < typed.size(); ++i) {
        program.send(std::string(1, typed[i]));
        bench::require(program.waitForCursor(kPromptRow, kEntryColumn + static_cast<int>(i) + 1),
                       "echo of a key");
    }
    counts.perKey = static_cast<double>(program.screen().raw().size() - before) /
                    static_cast<double>(typed.size());

    before = program.screen().raw().size();
    for (std::size_t i = typed.size(); i > 0; --i) {
        program.send(e2e::keys::Backspace);
        bench::require(program.waitForCursor(kPromptRow, kEntryColumn + static_cast<int>(i) - 1),
                       "a Backspace");
    }
    counts.perBackspace = static_cast<double>(program.screen().raw().size() - before) /
                          static_cast<double>(typed.size());
    program.send("4\r");
    program.waitForExit();
    return counts;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = bench::runsArgument(argc, argv, 5);
    std::vector<double> key;
    std::vector<double> backspace;
    for (int run = 0; run < runs; ++run) {
        const Counts counts = measureOnce();
        key.push_back(counts.perKey);
        backspace.push_back(counts.perBackspace);
    }
    const std::string note = "median of " + std::to_string(runs) + " runs";
    bench::report("terminal bytes: key at the end of an entry", bench::median(key), "bytes", note);
    bench::report("terminal bytes: Backspace", bench::median(backspace), "bytes", note);
    return 0;
}
