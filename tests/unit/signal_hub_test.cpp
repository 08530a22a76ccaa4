/*
 * Tests how signals become work for the main flow: a signal or a request from another thread marks
 * the hub pending and makes its wake descriptors readable, and serve() then acts on it, throwing
 * TerminationRequest for an end and returning after a resize or a stop. Signal dispositions and
 * masks outlive a test within the process, so tests that change one put the found one back. The
 * path through stop and continue needs a process that can really be stopped, so that test forks a
 * child on a pseudo-terminal and plays the shell for it.
 */
#include "platform/system/signal_hub.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include "interfaces/termination_request.h"
#include "platform/system/worker_signals.h"
#include "platform/terminal/terminal_job_control.h"
#include "platform/terminal/terminal_session.h"

namespace kelvane {
namespace {

// The zero timeout makes this a snapshot that does not wait. Poll also reports a closed descriptor
// as an event, so a true result alone does not prove that a pipe is open.
bool readableNow(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

// With a null new action sigaction only reads, so looking changes nothing.
struct sigaction dispositionOf(int signalNumber) {
    struct sigaction now {};
    sigaction(signalNumber, nullptr, &now);
    return now;
}

// The expected status follows the shell's convention of 128 plus the signal number: SIGTERM is 15,
// which gives 143.
struct EndCase {
    int signalNumber;
    int exitStatus;
};

class EndingSignal : public testing::TestWithParam<EndCase> {};

TEST_P(EndingSignal, WakesTheWaitAndAsksForTheEnd) {
    const EndCase& c = GetParam();
    SignalHub signals;
    EXPECT_FALSE(signals.pending());
    EXPECT_FALSE(readableNow(signals.wakeFd()));
    // A signal raised by a thread for itself is handled before raise() returns, so the checks
    // below need no waiting.
    std::raise(c.signalNumber);
    EXPECT_TRUE(signals.pending());
    EXPECT_TRUE(readableNow(signals.wakeFd()));
    try {
        signals.serve();
        FAIL() << "serve returned";
    } catch (const TerminationRequest& request) {
        EXPECT_EQ(request.signalNumber, c.signalNumber);
        EXPECT_EQ(request.exitStatus, c.exitStatus);
    }
    // The throw must not leave the signal behind: a later wait would otherwise wake at once for an
    // end already served.
    EXPECT_FALSE(signals.pending());
    EXPECT_FALSE(readableNow(signals.wakeFd())) << "the wake pipe is drained";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         testing::Values(EndCase{SIGTERM, 143}, EndCase{SIGHUP, 129},
                                         EndCase{SIGINT, 130}));

/// The end asked by another thread (the terminal's hang-up watch) is one the
/// waits cannot tell from the signal's: pending, every wake pipe woken, served
/// as the signal's end; SIGHUP ignored (nohup) changes nothing of it.
TEST(SignalHub, AnEndAskedFromAnotherThreadIsServedAsTheSignals) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction found {};
    // Set before the hub exists. With SIGHUP ignored a real one would be discarded by the kernel,
    // so the request has to reach the waits without relying on delivery.
    sigaction(SIGHUP, &ignore, &found);
    {
        SignalHub signals;
        const int subscriber = signals.subscribe();
        std::thread watch([&signals] { signals.requestEnd(SIGHUP); });
        // After the join requestEnd has returned, so the checks do not race with it.
        watch.join();
        EXPECT_TRUE(signals.pending());
        EXPECT_TRUE(signals.endRequested());
        EXPECT_TRUE(readableNow(signals.wakeFd()));
        EXPECT_TRUE(readableNow(subscriber));
        try {
            signals.serve();
            FAIL() << "serve returned";
        } catch (const TerminationRequest& request) {
            EXPECT_EQ(request.signalNumber, SIGHUP);
            EXPECT_EQ(request.exitStatus, 129);
        }
    }
    // Done after the hub's scope has closed, because the hub puts back what it found, which was
    // the ignore set above.
    sigaction(SIGHUP, &found, nullptr);
}

TEST(SignalHub, AResizeWithoutATerminalIsServedQuietly) {
    SignalHub signals;
    std::raise(SIGWINCH);
    ASSERT_TRUE(signals.pending());
    EXPECT_NO_THROW(signals.serve());
    EXPECT_FALSE(signals.pending());
    EXPECT_FALSE(readableNow(signals.wakeFd()));
}

TEST(SignalHub, AnEndingSignalWinsOverAResize) {
    SignalHub signals;
    // Both signals are pending for a single serve(). Serving the resize and returning would leave
    // the end waiting for another call.
    std::raise(SIGWINCH);
    std::raise(SIGHUP);
    EXPECT_THROW(signals.serve(), TerminationRequest);
}

TEST(SignalHub, HandlersDoNotRestartInterruptedCalls) {
    SignalHub signals;
    for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGTSTP, SIGCONT, SIGWINCH}) {
        const struct sigaction now = dispositionOf(signalNumber);
        EXPECT_NE(now.sa_handler, SIG_DFL) << signalNumber;
        EXPECT_NE(now.sa_handler, SIG_IGN) << signalNumber;
        // Without SA_RESTART a blocking call such as read fails with EINTR once a handler has run,
        // which gives the caller its chance to look at the hub.
        EXPECT_EQ(now.sa_flags & SA_RESTART, 0) << signalNumber;
    }
    // With SIGPIPE ignored, a write to a closed pipe fails with EPIPE instead of killing the
    // process.
    EXPECT_EQ(dispositionOf(SIGPIPE).sa_handler, SIG_IGN);
}

// Only its address matters: it is a handler the tests can recognise again.
extern "C" void testHandler(int) {}

TEST(SignalHub, TheDispositionsFoundAreBackAfterTheHub) {
    struct sigaction own {};
    own.sa_handler = testHandler;
    sigemptyset(&own.sa_mask);
    // Holds the test runner's own dispositions, SIGTERM first and SIGPIPE second, for the two
    // calls at the end.
    struct sigaction before[2];
    sigaction(SIGTERM, &own, &before[0]);
    sigaction(SIGPIPE, &own, &before[1]);
    const auto resizeFound = dispositionOf(SIGWINCH).sa_handler;
    {
        SignalHub signals;
        EXPECT_NE(dispositionOf(SIGTERM).sa_handler, testHandler);
    }
    EXPECT_EQ(dispositionOf(SIGTERM).sa_handler, testHandler);
    EXPECT_EQ(dispositionOf(SIGPIPE).sa_handler, testHandler);
    EXPECT_EQ(dispositionOf(SIGWINCH).sa_handler, resizeFound);
    sigaction(SIGTERM, &before[0], nullptr);
    sigaction(SIGPIPE, &before[1], nullptr);
}

TEST(SignalHub, AHangupIgnoredAtStartStaysIgnored) {
    // Started under nohup: a hangup must not end the program.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction before {};
    sigaction(SIGHUP, &ignore, &before);
    {
        SignalHub signals;
        std::raise(SIGHUP);
        // A handler installed over the ignore would have made this pending.
        EXPECT_FALSE(signals.pending());
    }
    EXPECT_EQ(dispositionOf(SIGHUP).sa_handler, SIG_IGN);
    sigaction(SIGHUP, &before, nullptr);
}

TEST(SignalHub, SubscribedPipesAreWokenToo) {
    SignalHub signals;
    const int first = signals.subscribe();
    const int second = signals.subscribe();
    std::raise(SIGWINCH);
    EXPECT_TRUE(readableNow(first));
    EXPECT_TRUE(readableNow(second));
    // Each subscriber has its own pipe and empties it itself; draining one leaves the other
    // readable.
    SignalHub::drain(first);
    EXPECT_FALSE(readableNow(first));
    signals.unsubscribe(first);
    EXPECT_EQ(fcntl(first, F_GETFD), -1) << "the pipe is closed";
    signals.serve();
    // Emptied first, so that only the next raise can make it readable; that raise also shows that
    // removing one subscriber leaves the other in service.
    SignalHub::drain(second);
    std::raise(SIGWINCH);
    EXPECT_TRUE(readableNow(second));
    signals.unsubscribe(second);
    signals.serve();
}

/// A worker takes none of the signals the main thread serves, but a fault on
/// it reaches the crash handler.
TEST(WorkerSignalMask, WorkerThreadsBlockTheAsynchronousSignalsOnly) {
    sigset_t blocked;
    sigemptyset(&blocked);
    {
        // Must exist before the thread starts, since a thread inherits its creator's mask at
        // creation.
        const WorkerSignalMask mask;
        // The null set makes this a pure read of the worker's mask.
        std::thread worker([&blocked] { pthread_sigmask(SIG_BLOCK, nullptr, &blocked); });
        worker.join();
    }
    for (const int signalNumber :
         {SIGTERM, SIGHUP, SIGINT, SIGTSTP, SIGCONT, SIGWINCH, SIGQUIT, SIGUSR1, SIGPIPE}) {
        EXPECT_EQ(sigismember(&blocked, signalNumber), 1) << signalNumber;
    }
    // These are raised by faults in the running code. If one is blocked when its fault occurs, the
    // kernel ends the process without running the handler.
    for (const int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
        EXPECT_EQ(sigismember(&blocked, signalNumber), 0) << signalNumber;
    }
    sigset_t mine;
    pthread_sigmask(SIG_BLOCK, nullptr, &mine);
    EXPECT_EQ(sigismember(&mine, SIGTERM), 0) << "the starting thread's mask is put back";
}

/// Waits for the child to stop or end; false after a generous time.
bool waitForChild(pid_t child, int& status, int signalFd) {
    for (int rounds = 0; rounds < 100; ++rounds) {
        // The child's state is asked first, as several SIGCHLDs can merge into one; the descriptor
        // is only the alarm. A continue also raises SIGCHLD but is not reported here, so it merely
        // costs a round.
        const pid_t got = waitpid(child, &status, WNOHANG | WUNTRACED);
        if (got == child) return true;
        pollfd p{signalFd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) return false;
        signalfd_siginfo info{};
        // Takes the signal off the descriptor; left there, it would make every further poll return
        // at once and use up the rounds.
        [[maybe_unused]] const ssize_t n = read(signalFd, &info, sizeof info);
    }
    return false;
}

/// The program's wait on the wake pipe; a handler running interrupts the poll.
bool wokenInTime(int fd) {
    for (;;) {
        pollfd wake{fd, POLLIN, 0};
        const int ready = poll(&wake, 1, 10000);
        if (ready < 0 && errno == EINTR) continue;
        return ready == 1;
    }
}

termios settingsOf(int fd) {
    termios now{};
    tcgetattr(fd, &now);
    return now;
}

TEST(SignalHubStop, GivesTheTerminalBackWhileStoppedAndTakesItAgain) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // The child reports its progress here, 'r' once in raw mode and 'c' once back from the stop,
    // so the parent need not guess at delays.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    sigset_t childSignals;
    sigemptyset(&childSignals);
    sigaddset(&childSignals, SIGCHLD);
    sigset_t oldMask;
    // Blocked before the fork, so that no change of the child is missed and the signal stays
    // queued for signalfd.
    pthread_sigmask(SIG_BLOCK, &childSignals, &oldMask);
    const int signalFd = signalfd(-1, &childSignals, SFD_CLOEXEC);
    ASSERT_GE(signalFd, 0);

    const termios found = settingsOf(slave);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child inherited the blocked SIGCHLD and starts again from the mask found.
        pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
        // A group of its own, with its parent in another group of the session:
        // the kernel drops a stop signal sent to an orphaned group, which the
        // test runner's group may be.
        setpgid(0, 0);
        SignalHub signals;
        TerminalSession session(slave);
        // The hooks are in place before raw mode is entered, so a stop arriving from then on can
        // give the terminal back.
        signals.setJobControlHooks(terminalJobControl(&session, nullptr));
        session.enterRawMode();
        [[maybe_unused]] ssize_t n = write(report[1], "r", 1);
        // The program's wait: poll on the wake pipe, serve what woke it.
        if (!wokenInTime(signals.wakeFd())) _exit(2);
        signals.serve();  // the stop, and the continue
        n = write(report[1], "c", 1);
        if (!wokenInTime(signals.wakeFd())) _exit(3);
        try {
            signals.serve();
        } catch (const TerminationRequest& request) {
            _exit(request.exitStatus == 143 ? 0 : 4);
        }
        _exit(5);
    }

    char mark = 0;
    pollfd ready{report[0], POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 5000), 1);
    ASSERT_EQ(read(report[0], &mark, 1), 1);
    EXPECT_EQ(settingsOf(slave).c_lflag & ECHO, 0U) << "raw while running";

    // The hub catches this, so the child stops only when it serves the signal, after the terminal
    // has been given back.
    kill(child, SIGTSTP);
    int status = 0;
    ASSERT_TRUE(waitForChild(child, status, signalFd));
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
    // Settings belong to the terminal, not to a process, so the parent sees through its own
    // descriptor what the child did.
    EXPECT_EQ(settingsOf(slave).c_lflag, found.c_lflag) << "given back while stopped";

    kill(child, SIGCONT);
    ASSERT_EQ(poll(&ready, 1, 5000), 1) << "the child did not come back";
    ASSERT_EQ(read(report[0], &mark, 1), 1);
    EXPECT_EQ(mark, 'c');
    EXPECT_EQ(settingsOf(slave).c_lflag & (ECHO | ICANON), 0U) << "raw again after continue";

    kill(child, SIGTERM);
    // waitForChild also returns for a stop, so the loop goes on until the child has ended.
    for (;;) {
        ASSERT_TRUE(waitForChild(child, status, signalFd));
        if (!WIFSTOPPED(status) && !WIFCONTINUED(status)) break;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    close(signalFd);
    close(report[0]);
    close(report[1]);
    close(master);
    close(slave);
}

}  // namespace
}  // namespace kelvane
