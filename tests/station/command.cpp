/*
 * Runs a host command to its end and returns its status and output together. runCommand resolves
 * the first argument with findProgram, spawns it with both output streams on one pipe, reads that
 * pipe to its end and then reaps the child. Waiting before reading could hang, with the child
 * blocked on a full pipe. A command that cannot start throws, while one that fails is returned
 * with its status for the caller to check.
 */
#include "station/command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace kelvane::station {

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/sbin:/usr/bin:/sbin:/bin");
    // An empty element, as in "/bin::/usr/bin", leaves the bare name, which is looked up in the
    // current directory.
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    throw std::runtime_error(name + " is not on PATH");
}

CommandResult runCommand(const std::vector<std::string>& arguments) {
    if (arguments.empty()) throw std::invalid_argument("no command to run");
    std::vector<std::string> texts = arguments;
    texts.front() = findProgram(texts.front());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go before the loop below, or read would never
    // report the end of the output.
    close(ends[1]);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (spawned != 0) {
        close(ends[0]);
        throw std::runtime_error("cannot start " + texts.front() + ": " + std::strerror(spawned));
    }
    CommandResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(ends[0], buffer, sizeof buffer);
        if (got > 0) {
            result.output.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(ends[0]);
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    // A command killed by SIGKILL (9) gives 137; one that exits with 3 gives 3.
    result.status = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
    return result;
}

}  // namespace kelvane::station
