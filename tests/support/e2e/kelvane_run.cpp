/*
 * Supplies what most runs of the program under test share: a default command line with a frozen
 * clock, a way to end a run by key, and a temporary file for input. The options go to a
 * PtyProcess, which pressKeyUntilExit() then drives. A TemporaryFile must live as long as its path
 * is needed.
 */
#include "e2e/kelvane_run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace kelvane::e2e {

ProcessOptions kelvaneOptions(std::vector<std::string> extra, int pauseMs) {
    ProcessOptions options;
    options.arguments = {programPath(), "--pause-ms", std::to_string(pauseMs),
                         "--printer",   "/dev/null",  "--scanner",
                         "/dev/null"};
    // Appended last, so `extra` can follow the defaults with further switches.
    options.arguments.insert(options.arguments.end(), extra.begin(), extra.end());
    options.environment = fakeTime(kFakedNow);
    return options;
}

ExitStatus pressKeyUntilExit(PtyProcess& program, std::string_view key) {
    const auto deadline = std::chrono::steady_clock::now() + kGenerousTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        program.send(key);
        // Waits a little after a press before sending the next, and returns as soon as the program
        // has ended.
        if (const auto status = program.exitWithin(Timeout{500})) return *status;
    }
    return program.waitForExit(Timeout{0});
}

TemporaryFile::TemporaryFile(std::string_view content) {
    const char* directory = std::getenv("TMPDIR");
    std::string pattern =
        std::string(directory != nullptr ? directory : "/tmp") + "/kelvane-e2e-XXXXXX";
    // mkstemp creates and opens the file in one step and writes the final name into `pattern`.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error(std::string("mkstemp: ") + std::strerror(errno));
    path_ = pattern;
    const char* data = content.data();
    std::size_t left = content.size();
    // write may take only part of the data: if 4 of 10 bytes go out, the next turn starts at byte
    // 4 with 6 left. A call interrupted by a signal is repeated.
    while (left > 0) {
        const ssize_t written = write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            close(fd);
            throw std::runtime_error("cannot write " + path_);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    close(fd);
}

TemporaryFile::~TemporaryFile() { unlink(path_.c_str()); }

}  // namespace kelvane::e2e
