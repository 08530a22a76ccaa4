// The real binary as a job of a small job-control shell of the test's own on a
// pty: stopped with SIGTSTP, then the terminal closes and the shell goes. The
// kernel then sends SIGHUP with SIGCONT to the orphaned, stopped job, which
// must end as a hang-up, not take back a terminal that is no longer there.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/child_environment.h"
#include "e2e/journal_socket.h"
#include "e2e/kelvane_run.h"
#include "e2e/menu_screen.h"
#include "e2e/system_calls.h"
#include "e2e/terminal_screen.h"

namespace kelvane::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kSignalEnd = "5a6f1c68346441ffa23c930eddab2d62";

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

/// Orphans of the test's children come to the test, so that the job can be
/// reaped once its shell has gone; put back at the end.
class ChildSubreaper {
  public:
    ChildSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~ChildSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    ChildSubreaper(const ChildSubreaper&) = delete;
    ChildSubreaper& operator=(const ChildSubreaper&) = delete;
};

/// The shell: a session of its own with the pty as its controlling terminal,
/// the program a job in a group of its own, put in the foreground before it
/// starts. Reports the job's pid, then a stop of the job; ends when `hold` is
/// closed (or by the hang-up's SIGHUP). Only async-signal-safe calls.
[[noreturn]] void runShell(int slave, int report, int hold, char** argv, char** envp) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int number = 1; number < NSIG; ++number) {
        if (number != SIGKILL && number != SIGSTOP) ::signal(number, SIG_DFL);
    }
    if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(120);
    int go[2];
    if (pipe(go) != 0) _exit(121);
    const pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        close(go[1]);
        char mark = 0;
        if (read(go[0], &mark, 1) != 1) _exit(122);
        if (dup2(slave, STDIN_FILENO) < 0 || dup2(slave, STDOUT_FILENO) < 0 ||
            dup2(slave, STDERR_FILENO) < 0) {
            _exit(123);
        }
        execve(argv[0], argv, envp);
        _exit(127);
    }
    setpgid(job, job);
    ::signal(SIGTTOU, SIG_IGN);
    if (tcsetpgrp(slave, job) != 0) _exit(124);
    (void)!write(go[1], "g", 1);
    (void)!write(report, &job, sizeof job);
    int status = 0;
    while (waitpid(job, &status, WUNTRACED) < 0) {
    }
    if (WIFSTOPPED(status)) (void)!write(report, "s", 1);
    char mark = 0;
    while (read(hold, &mark, 1) > 0) {
    }
    _exit(0);
}

/// Reads what the terminal shows into `screen` and answers its queries,
/// until `done` or the generous time has passed.
bool pumpUntil(int master, Screen& screen, int other, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + kGenerousTimeout;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        pollfd fds[2] = {{master, POLLIN, 0}, {other, POLLIN, 0}};
        if (poll(fds, 2, millisecondsUntil(deadline)) < 0 && errno != EINTR) return false;
        char buffer[4096];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0) screen.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        const std::string replies = screen.takeReplies();
        if (!replies.empty()) (void)!write(master, replies.data(), replies.size());
        if ((fds[1].revents & POLLIN) != 0 && done()) return true;
    }
    return true;
}

TEST(StoppedThenHungUp, EndsAsAHangupWithTheSignalsJournalEntry) {
    if (!JournalSocket::available()) {
        GTEST_SKIP() << "needs root and unshare to give the program a journal socket";
    }
    JournalSocket journal;
    ProcessOptions options = kelvaneOptions();
    journal.wrap(options);
    std::vector<std::string> arguments = options.arguments;
    std::vector<std::string> environment = buildEnvironment(options);
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp = pointersTo(environment);

    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    ASSERT_EQ(fcntl(master, F_SETFD, FD_CLOEXEC), 0);
    ASSERT_EQ(fcntl(master, F_SETFL, O_NONBLOCK), 0);
    termios atStart{};
    ASSERT_EQ(tcgetattr(slave, &atStart), 0);
    int report[2];
    int hold[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(hold, O_CLOEXEC), 0);

    const ChildSubreaper subreaper;
    const pid_t shell = fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        close(master);
        close(report[0]);
        close(hold[1]);
        runShell(slave, report[1], hold[0], argv.data(), envp.data());
    }
    closeFd(slave);
    closeFd(report[1]);
    closeFd(hold[0]);

    pid_t job = -1;
    pollfd ready{report[0], POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, static_cast<int>(kGenerousTimeout.count())), 1);
    ASSERT_EQ(read(report[0], &job, sizeof job), static_cast<ssize_t>(sizeof job));
    const int jobFd = static_cast<int>(syscall(SYS_pidfd_open, job, 0));
    ASSERT_GE(jobFd, 0);

    Screen screen(25, 80);
    ASSERT_TRUE(pumpUntil(master, screen, -1, [&] {
        return screen.shows(kPromptRow, 25, kMenuPrompt);
    })) << screen.dump();
    ASSERT_EQ(kill(job, SIGTSTP), 0);
    char mark = 0;
    ASSERT_TRUE(pumpUntil(master, screen, report[0],
                          [&] { return read(report[0], &mark, 1) == 1 && mark == 's'; }))
        << "the job did not stop\n"
        << screen.dump();

    // The terminal closes, then its shell goes.
    closeFd(master);
    closeFd(hold[1]);
    int shellStatus = 0;
    ASSERT_EQ(waitpid(shell, &shellStatus, 0), shell);

    pollfd ended{jobFd, POLLIN, 0};
    ASSERT_EQ(poll(&ended, 1, static_cast<int>(kGenerousTimeout.count())), 1)
        << "the stopped job never ended";
    int status = 0;
    ASSERT_EQ(waitpid(job, &status, 0), job);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 129);

    const JournalFields end = journal.waitForId(kSignalEnd);
    auto field = [&end](const std::string& name) {
        const auto found = end.find(name);
        return found == end.end() ? std::string("(missing)") : found->second;
    };
    EXPECT_EQ(field("KELVANE_SIGNAL"), "SIGHUP");
    EXPECT_EQ(field("KELVANE_EXIT_STATUS"), "129");
    close(jobFd);
    closeFd(report[0]);
}

}  // namespace
}  // namespace kelvane::e2e
