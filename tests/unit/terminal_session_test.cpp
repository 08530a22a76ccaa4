/*
 * Checks on a real pseudo-terminal that a TerminalSession switches the line to raw mode and gives
 * the found settings back, also when the process dies. The fixture records the settings before a
 * session exists, and the tests compare the live ones with them. For the crash tests a forked
 * child opens the session on the slave side and ends itself by a signal. The parent waits for it,
 * then looks at how it died, at the settings and at the bytes that reached the master side.
 */
#include "platform/terminal/terminal_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>

namespace kelvane {
namespace {

/// A real pseudo-terminal; the session works on its slave side.
class Pty : public testing::Test {
  protected:
    // The settings are read before a session touches the line, so found_ is what a restore has to
    // bring back. A failed assertion here keeps the test body from running.
    void SetUp() override {
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(tcgetattr(slave_, &found_), 0);
    }
    // Runs after the test body, so a session declared there has ended while the slave was still
    // open.
    void TearDown() override {
        close(master_);
        close(slave_);
    }

    // Asks the terminal afresh on each call, so it sees what a session or a child process has set.
    termios current() const {
        termios now{};
        EXPECT_EQ(tcgetattr(slave_, &now), 0);
        return now;
    }

    int master_ = -1;
    // The tests type and read the output on the master; the session and the programs under test
    // get the slave.
    int slave_ = -1;
    termios found_{};
};

// Compares field by field, because a memcmp of the whole struct could also see its padding. The
// speeds are read through their functions, as where they are stored differs between systems.
bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

TEST_F(Pty, RawModePassesEveryByteThroughAtOnce) {
    TerminalSession session(slave_);
    session.enterRawMode();
    const termios raw = current();
    // With these on, typed bytes would be echoed, held until the end of the line, or turned into
    // signals and editing commands.
    static constexpr tcflag_t kLocalOff[] = {ECHO, ECHONL, ICANON, ISIG, IEXTEN};
    for (const tcflag_t flag : kLocalOff) {
        EXPECT_EQ(raw.c_lflag & flag, 0U) << "local flag " << flag;
    }
    // With these on, XON and XOFF would be swallowed, CR and LF changed or dropped, the eighth bit
    // cut off, and a break could raise a signal.
    static constexpr tcflag_t kInputOff[] = {IXON, ICRNL, INLCR, IGNCR, ISTRIP, BRKINT};
    for (const tcflag_t flag : kInputOff) {
        EXPECT_EQ(raw.c_iflag & flag, 0U) << "input flag " << flag;
    }
    // With output processing on, an LF could be sent as CR LF and move the cursor to column 1.
    EXPECT_EQ(raw.c_oflag & OPOST, 0U);
    // A read returns as soon as one byte is there, and waits without a time limit for it.
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    EXPECT_EQ(raw.c_cflag, found_.c_cflag) << "the line's framing is left alone";
}

TEST_F(Pty, RawModeDeliversControlBytesUnchanged) {
    TerminalSession session(slave_);
    session.enterRawMode();
    // The last two are usually the erase character and the literal-next character, which line
    // editing would act on instead of passing them on.
    const std::string typed = "\x03\x1a\x11\x13\r\x7f\x16";  // Ctrl-C, Ctrl-Z, XON, XOFF, CR ...
    ASSERT_EQ(write(master_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    std::string got;
    // A read may bring only some of the bytes, so they are collected. The poll gives up after 5
    // seconds, so a held-back byte fails the test instead of hanging it.
    while (got.size() < typed.size()) {
        pollfd input{slave_, POLLIN, 0};
        ASSERT_EQ(poll(&input, 1, 5000), 1) << "bytes held back by the terminal";
        char buffer[16];
        const ssize_t n = read(slave_, buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, typed);
}

TEST_F(Pty, RestoreGivesTheSettingsBackEveryTime) {
    TerminalSession session(slave_);
    // The second round shows that a session can enter raw mode again after a restore.
    for (int round = 0; round < 2; ++round) {
        session.enterRawMode();
        EXPECT_FALSE(sameSettings(current(), found_));
        session.restore();
        EXPECT_TRUE(sameSettings(current(), found_)) << "round " << round;
        session.restore();
        EXPECT_TRUE(sameSettings(current(), found_)) << "restore twice, round " << round;
    }
}

TEST_F(Pty, RestoreLeavesSettingsMadeWhileNotRaw) {
    // Only a session in raw mode has anything to give back: a restore after
    // the terminal was given back must not undo what others set since.
    TerminalSession session(slave_);
    session.enterRawMode();
    session.restore();
    termios changed = found_;
    changed.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &changed), 0);
    // If this wrote the found settings back a second time, ECHO would be on again.
    session.restore();
    EXPECT_TRUE(sameSettings(current(), changed));
}

TEST_F(Pty, TheEndOfTheSessionGivesTheSettingsBack) {
    {
        TerminalSession session(slave_);
        session.enterRawMode();
    }
    EXPECT_TRUE(sameSettings(current(), found_));
}

TEST(TerminalSessionInput, ANonTerminalIsRefused) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // A pipe has no terminal settings to save, so the constructor itself has to throw.
    EXPECT_THROW(TerminalSession session(fds[0]), std::system_error);
    close(fds[0]);
    close(fds[1]);
}

enum class Crash { Segfault, Abort, FloatingPoint, UncaughtException, Quit, UserSignal, RealTime };

struct CrashCase {
    const char* name;
    Crash crash;
    // A 0 here stands for SIGRTMIN + 2, which the test fills in when it compares.
    int signal;  ///< the signal the process must still die with
};

void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.name; }

/// What the display would ask for at the end; the session writes it as given.
constexpr std::string_view kClosingModes = "\x1b[?0c\x1b[?25h\x1b[0m";

class CrashingProgram : public Pty, public testing::WithParamInterface<CrashCase> {};

// If a raised signal did not end the process, the child would leave with status 0 and the parent's
// WIFSIGNALED check would fail. The abort and terminate cases need no break, since neither call
// returns.
[[noreturn]] void crash(Crash how) {
    switch (how) {
        case Crash::Segfault:
            std::raise(SIGSEGV);
            break;
        case Crash::Abort:
            std::abort();
        case Crash::FloatingPoint:
            std::raise(SIGFPE);
            break;
        case Crash::UncaughtException:
            std::terminate();
        case Crash::Quit:
            std::raise(SIGQUIT);
            break;
        case Crash::UserSignal:
            std::raise(SIGUSR1);
            break;
        case Crash::RealTime:
            std::raise(SIGRTMIN + 2);
            break;
    }
    _exit(0);  // not reached when the crash ends the process as it must
}

TEST_P(CrashingProgram, GivesTheTerminalBackAndStillDiesOfTheSignal) {
    const CrashCase& c = GetParam();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The crashing program, with the pty as its terminal on standard output.
        dup2(slave_, STDOUT_FILENO);
        // Keeps the messages of a dying program, such as those of std::terminate, out of the
        // test's output.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        TerminalSession session(slave_);
        session.setCrashOutput(STDOUT_FILENO, kClosingModes);
        session.enterRawMode();
        crash(c.crash);
    }
    int status = 0;
    // The settings and the output are looked at only once the child is gone, so they are what it
    // left behind.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal != 0 ? c.signal : SIGRTMIN + 2);
    // The parent still holds both ends of the pty, so the settings outlive the child.
    EXPECT_TRUE(sameSettings(current(), found_));

    pollfd output{master_, POLLIN, 0};
    ASSERT_EQ(poll(&output, 1, 5000), 1);
    char buffer[64];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    // The comparison is for the whole output, so stray bytes would fail it too. The closing modes
    // are 15 bytes without a line feed, so output processing does not alter them.
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), kClosingModes)
        << "the display's closing modes";
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashingProgram,
    testing::Values(CrashCase{"Segfault", Crash::Segfault, SIGSEGV},
                    CrashCase{"Abort", Crash::Abort, SIGABRT},
                    CrashCase{"FloatingPoint", Crash::FloatingPoint, SIGFPE},
                    CrashCase{"UncaughtException", Crash::UncaughtException, SIGABRT},
                    CrashCase{"Quit", Crash::Quit, SIGQUIT},
                    CrashCase{"UserSignal", Crash::UserSignal, SIGUSR1},
                    CrashCase{"RealTime", Crash::RealTime, 0}),
    [](const testing::TestParamInfo<CrashCase>& crashCase) { return crashCase.param.name; });

TEST_F(Pty, AnEndingSignalFoundIgnoredStaysIgnored) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set before the session exists, as a parent program such as nohup would do it for its
        // child.
        std::signal(SIGUSR2, SIG_IGN);
        TerminalSession session(slave_);
        session.enterRawMode();
        std::raise(SIGUSR2);
        // Called by hand because _exit runs no destructors.
        session.restore();
        _exit(7);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    // The child reaches its exit code only if the raised signal did nothing; a death by SIGUSR2
    // would already fail the check above.
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST_F(Pty, ACrashWithTheOutputStoppedStillEnds) {
    // Scroll Lock or tcflow: a blocking write would wait for ever. The crash
    // path starts the output again and writes what it has.
    ASSERT_EQ(tcflow(slave_, TCOOFF), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(slave_, STDOUT_FILENO);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        TerminalSession session(slave_);
        session.setCrashOutput(STDOUT_FILENO, kClosingModes);
        session.enterRawMode();
        crash(Crash::Quit);
    }
    int status = 0;
    // This wait has no time limit: a crash path stuck in its write would hang the test here.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGQUIT);
    EXPECT_TRUE(sameSettings(current(), found_));
    pollfd output{master_, POLLIN, 0};
    ASSERT_EQ(poll(&output, 1, 5000), 1);
    char buffer[64];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    // A failed read gives -1, which would become a huge length; as 0 it gives an empty string, and
    // the comparison fails cleanly.
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0))),
              kClosingModes);
}

}  // namespace
}  // namespace kelvane
