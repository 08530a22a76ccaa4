/*
 * Starts a program on a new pseudo-terminal and collects what it writes: terminal output goes into
 * a Screen, piped output into two strings. No thread reads in the background, so output and the
 * program's end are noticed while one of the waiting or sending methods runs. Most waits loop over
 * pump(), which polls the open descriptors, reads them empty and calls reap() once the pidfd
 * reports the end. reap() stores the exit status and then drains the last output, so after a wait
 * that saw the end, both are complete as far as they could be read.
 */
#include "e2e/pty_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "e2e/child_environment.h"
#include "e2e/system_calls.h"

namespace kelvane::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Close-on-exec keeps the test's descriptors out of the started program, and out of others the
// test starts.
void setFlags(int fd, bool nonBlocking) {
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) fail("fcntl FD_CLOEXEC");
    if (nonBlocking) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) fail("fcntl O_NONBLOCK");
    }
}

// The pointers lead into the strings themselves, so `texts` must outlive them unchanged. The null
// at the end is what execve needs to find the end of the list.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::string programPath() { return KELVANE_BINARY; }

PtyProcess::PtyProcess(ProcessOptions options) : screen_(options.rows, options.columns) {
    try {
        start(options);
    } catch (...) {
        // The destructor does not run when a constructor throws, so whatever start() had opened is
        // closed here.
        closeAll();
        throw;
    }
}

PtyProcess::~PtyProcess() {
    killAndReap();
    closeAll();
}

void PtyProcess::closeAll() {
    closeFd(master_);
    closeFd(slave_);
    closeFd(pidFd_);
    closeFd(inputPipe_);
    closeFd(outputPipe_);
    closeFd(errorPipe_);
}

void PtyProcess::start(const ProcessOptions& options) {
    if (options.arguments.empty()) throw std::invalid_argument("no program to start");
    // Given to openpty so that the program finds the right size from its first look at the
    // terminal.
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) fail("openpty");
    // The master is read until EAGAIN, so it must not block. The slave stays blocking: the program
    // shares its open file description, and O_NONBLOCK set here would show up there.
    setFlags(master_, true);
    setFlags(slave_, false);
    if (tcgetattr(slave_, &settingsAtStart_) != 0) fail("tcgetattr");

    // The child's ends of the pipes; the test's ends stay in the members.
    int childInput = -1;
    int childOutput = -1;
    int childError = -1;
    // Makes one pipe and hands out its ends by direction. Only the test's end becomes
    // non-blocking; the program gets an ordinary blocking one.
    auto makePipe = [](int& parentEnd, int& childEnd, bool parentWrites) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) fail("pipe2");
        parentEnd = parentWrites ? ends[1] : ends[0];
        childEnd = parentWrites ? ends[0] : ends[1];
        setFlags(parentEnd, true);
    };
    if (options.input == InputSource::Pipe) makePipe(inputPipe_, childInput, true);
    if (options.outputToPipe) makePipe(outputPipe_, childOutput, false);
    if (options.errorToPipe) makePipe(errorPipe_, childError, false);

    // Everything the child needs is prepared before fork: after it only
    // async-signal-safe calls are made.
    std::vector<std::string> arguments = options.arguments;
    std::vector<std::string> environment = buildEnvironment(options);
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp = pointersTo(environment);
    const char* inputFile = options.inputFile.c_str();
    const bool inputFromFile = options.input == InputSource::File;
    const bool controlling = options.controllingTerminal;

    // Closed by a successful exec; carries errno when the exec fails.
    int execReport[2];
    if (pipe2(execReport, O_CLOEXEC) != 0) fail("pipe2");

    pid_ = fork();
    if (pid_ < 0) fail("fork");
    if (pid_ == 0) {
        // Any failure here is sent to the test as errno.
        auto childFails = [&] {
            // Saved first, because the write below may change errno.
            const int error = errno;
            (void)!write(execReport[1], &error, sizeof error);
            _exit(127);
        };
        // A signal mask and ignored signals survive exec, so both are reset; otherwise the program
        // would inherit whatever the test had set. SIGKILL and SIGSTOP cannot be changed.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int number = 1; number < NSIG; ++number) {
            if (number != SIGKILL && number != SIGSTOP) ::signal(number, SIG_DFL);
        }
        // setsid comes first: only a session leader can take a controlling terminal. It also gives
        // the child a process group with its own pid as number, which killAndReap() relies on.
        if (setsid() < 0 || (controlling && ioctl(slave_, TIOCSCTTY, 0) != 0)) childFails();
        int input = slave_;
        if (inputFromFile) input = open(inputFile, O_RDONLY);
        if (childInput >= 0) input = childInput;
        if (input < 0) childFails();
        // dup2 leaves close-on-exec off on the copies, so 0, 1 and 2 survive the exec while the
        // pipe and pty originals close.
        if (dup2(input, STDIN_FILENO) < 0 ||
            dup2(childOutput >= 0 ? childOutput : slave_, STDOUT_FILENO) < 0 ||
            dup2(childError >= 0 ? childError : slave_, STDERR_FILENO) < 0) {
            childFails();
        }
        execve(argv[0], argv.data(), envp.data());
        childFails();
    }
    // While the test held this end too, the read below would never see the pipe close after a good
    // exec.
    close(execReport[1]);
    int execError = 0;
    ssize_t got = 0;
    do {
        got = read(execReport[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    close(execReport[0]);
    // A good exec closes the pipe and read gives 0; a full int means that the child failed before
    // or at exec and sent its errno.
    if (got == static_cast<ssize_t>(sizeof execError)) {
        int raw = 0;
        waitpid(pid_, &raw, 0);
        pid_ = -1;
        status_ = ExitStatus::exited(127);
        // Put back for fail(), since the calls above may have changed it.
        errno = execError;
        fail("cannot start " + options.arguments.front());
    }
    // The test must not keep these: as long as it held the writing end of an output pipe,
    // readPipe() would never see its end.
    closeFd(childInput);
    closeFd(childOutput);
    closeFd(childError);
    // A pidfd becomes readable when the process ends, so pump() can wait for output and exit in
    // one poll. The child is not reaped yet, so its pid cannot have gone to another process.
    pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidFd_ < 0) fail("pidfd_open");
    setFlags(pidFd_, false);
}

void PtyProcess::send(std::string_view bytes) {
    // Keys for a program that has ended go nowhere; the next wait tells why.
    if (status_) return;
    const auto deadline = Clock::now() + kGenerousTimeout;
    // Once hangUp() has closed the master, the remaining bytes are dropped without an error.
    while (!bytes.empty() && master_ >= 0) {
        const ssize_t written = write(master_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) fail("write to the terminal");
        // The program does not read: keep its output flowing while waiting for room.
        pollfd room{master_, POLLOUT, 0};
        // Waits in slices of at most 100 ms, so output is read again at least that often: with
        // 5000 ms left it waits 100, with 30 ms left only 30.
        if (poll(&room, 1, std::min(millisecondsUntil(deadline), 100)) == 0 &&
            Clock::now() >= deadline) {
            throw std::runtime_error("the program does not read its terminal");
        }
        readTerminal();
    }
}

void PtyProcess::writeInput(std::string_view bytes) {
    while (!bytes.empty() && inputPipe_ >= 0) {
        const ssize_t written = write(inputPipe_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (errno == EAGAIN) {
            pollfd room{inputPipe_, POLLOUT, 0};
            // The timeout starts anew for each wait, so a slow but steady reader is not cut off.
            if (poll(&room, 1, static_cast<int>(kGenerousTimeout.count())) == 0) {
                throw std::runtime_error("the program does not read its input pipe");
            }
        } else if (errno != EINTR) {
            fail("write to the input pipe");
        }
    }
}

// The program reads what is still in the pipe and then meets end of file.
void PtyProcess::closeInput() { closeFd(inputPipe_); }

void PtyProcess::signal(int number) {
    // After the end has been noticed, the pid may belong to another process, so nothing is sent.
    if (running()) kill(pid_, number);
}

// With the master gone, a program that has the pty as its controlling terminal gets SIGHUP.
void PtyProcess::hangUp() { closeFd(master_); }

void PtyProcess::stopOutput() {
    // Suspends output on the terminal, so that the program's writes to it block. It goes through
    // the test's own slave, which is closed once the program has been reaped.
    if (tcflow(slave_, TCOOFF) != 0) fail("tcflow TCOOFF");
}

namespace {

/// What the child's descriptor is open on, as /proc shows it.
std::string openFile(pid_t pid, int fd) {
    std::array<char, 256> target{};
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), target.data(), target.size());
    // readlink adds no terminator, so the length bounds the text; an empty result means that the
    // link could not be read.
    return length > 0 ? std::string(target.data(), static_cast<std::size_t>(length)) : "";
}

/// Whether the thread's system call, as /proc/PID/syscall gives it (the call's
/// number, then its arguments in hexadecimal), waits to write to `fd`.
bool waitsToWrite(pid_t pid, const std::string& call, int fd) {
    // On x86-64, "1 0x2 ..." is a write to descriptor 2: number is 1 and first is "0x2". For a
    // thread that is not blocked the line is "running"; the number then fails to parse, first
    // stays empty and the answer is no.
    std::istringstream in(call);
    long number = -1;
    std::string first;
    in >> number >> first;
    if (first.empty()) return false;
    const unsigned long long argument = std::stoull(first, nullptr, 16);
    const std::string file = openFile(pid, fd);
    // Compares the open files, not the numbers, since a program may write to the same terminal
    // through another descriptor. An unreadable link matches nothing.
    auto sameFile = [&](unsigned long long other) {
        return !file.empty() && openFile(pid, static_cast<int>(other)) == file;
    };
    if (number == SYS_write) return sameFile(argument);
    if (number != SYS_poll && number != SYS_ppoll) return false;
    // The first pollfd of the array the call was given.
    const int memory =
        open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (memory < 0) return false;
    pollfd watched{};
    // For poll the first argument is an address in the program's memory, and /proc/PID/mem is read
    // at that offset. Only the first entry of the array is looked at.
    const ssize_t got = pread(memory, &watched, sizeof watched, static_cast<off_t>(argument));
    close(memory);
    return got == static_cast<ssize_t>(sizeof watched) && watched.fd >= 0 &&
           (watched.events & POLLOUT) != 0 && sameFile(static_cast<unsigned long long>(watched.fd));
}

}  // namespace

::testing::AssertionResult PtyProcess::waitUntilWaitingToWrite(int fd, Timeout timeout) {
    const std::string path = "/proc/" + std::to_string(pid_) + "/syscall";
    std::string last;
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline && running()) {
        std::ifstream in(path);
        std::getline(in, last);
        if (waitsToWrite(pid_, last, fd)) return ::testing::AssertionSuccess();
        // Looks again after 10 ms at the latest; pump() goes on reading output meanwhile and
        // notices an exit, which ends the loop.
        pump(std::min(deadline, Clock::now() + std::chrono::milliseconds(10)));
    }
    return ::testing::AssertionFailure()
           << "not waiting to write to " << fd << "; last seen: " << last << "\n"
           << describe();
}

void PtyProcess::readTerminal() {
    if (master_ < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(master_, buffer, sizeof buffer);
        if (got > 0) {
            screen_.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        break;  // EAGAIN: all read; EIO: no one has the terminal open any more
    }
    // Answers the screen has for the program go back as if typed. They are taken out before
    // send(), which may call this method again while the terminal is full.
    const std::string replies = screen_.takeReplies();
    if (!replies.empty()) send(replies);
}

// End of file and real errors close the descriptor, which then drops out of later polls; EAGAIN
// leaves it open for the next round.
void PtyProcess::readPipe(int& fd, std::string& into) {
    char buffer[4096];
    while (fd >= 0) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            closeFd(fd);
        } else if (errno != EINTR) {
            if (errno != EAGAIN) closeFd(fd);
            break;
        }
    }
}

// Returns whether time is left, not whether anything arrived. It is also false when there is
// nothing left to watch.
bool PtyProcess::pump(Clock::time_point deadline) {
    pollfd fds[4];
    nfds_t count = 0;
    auto watch = [&](int fd) {
        if (fd >= 0) fds[count++] = pollfd{fd, POLLIN, 0};
    };
    watch(master_);
    watch(outputPipe_);
    watch(errorPipe_);
    if (running()) watch(pidFd_);
    if (count == 0) return false;
    const int ready = poll(fds, count, millisecondsUntil(deadline));
    if (ready < 0 && errno != EINTR) fail("poll");
    // Reads from all of them whatever poll reported; they do not block, so an idle one costs one
    // call.
    readTerminal();
    readPipe(outputPipe_, stdout_);
    readPipe(errorPipe_, stderr_);
    if (running()) {
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].fd == pidFd_ && fds[i].revents != 0) reap();
        }
    }
    return Clock::now() < deadline;
}

void PtyProcess::reap() {
    int raw = 0;
    if (waitpid(pid_, &raw, 0) != pid_) fail("waitpid");
    // Stored before draining: send() returns at once when status_ is set, so replies to the last
    // output are not written to a program that is gone. An exit with 3 becomes exited(3), a death
    // by signal 15 signalled(15).
    status_ = WIFSIGNALED(raw) ? ExitStatus::signalled(WTERMSIG(raw))
                               : ExitStatus::exited(WEXITSTATUS(raw));
    drainAfterExit();
}

void PtyProcess::drainAfterExit() {
    // With the last slave closed the master reads what is left, then EIO.
    termios atExit{};
    // Settings and flags are taken now because the slave closes next; terminalSettings() and
    // terminalNonBlocking() answer from these copies afterwards.
    if (slave_ >= 0 && tcgetattr(slave_, &atExit) == 0) settingsAtExit_ = atExit;
    if (slave_ >= 0) flagsAtExit_ = fcntl(slave_, F_GETFL);
    closeFd(slave_);
    // A process the program left behind may hold the terminal or a pipe open, so the end of the
    // output is not awaited forever.
    const auto deadline = Clock::now() + kGenerousTimeout;
    while ((master_ >= 0 || outputPipe_ >= 0 || errorPipe_ >= 0) && Clock::now() < deadline) {
        pollfd fds[3];
        nfds_t count = 0;
        for (const int fd : {master_, outputPipe_, errorPipe_}) {
            if (fd >= 0) fds[count++] = pollfd{fd, POLLIN, 0};
        }
        if (poll(fds, count, millisecondsUntil(deadline)) <= 0) break;
        bool masterDone = false;
        for (nfds_t i = 0; i < count; ++i) {
            // A hang-up can be reported while output is still unread, so it is only noted here;
            // the master closes after the reads below.
            if (fds[i].fd == master_ && (fds[i].revents & (POLLHUP | POLLERR)) != 0) {
                masterDone = true;
            }
        }
        readTerminal();
        readPipe(outputPipe_, stdout_);
        readPipe(errorPipe_, stderr_);
        if (masterDone) {
            readTerminal();
            closeFd(master_);
        }
    }
}

void PtyProcess::killAndReap() {
    // The pid check matters for the kill below: with pid_ at -1, -pid_ would be process 1, and
    // with 0 it would be the test's own group.
    if (!running() || pid_ <= 0) return;
    // The child leads its own process group: whatever it started goes too.
    kill(-pid_, SIGKILL);
    int raw = 0;
    // A signal to the test may interrupt the wait; giving up then would leave a zombie.
    while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    status_ = ExitStatus{};  // TimedOut: it did not end by itself
}

// Gives the settings as they were at the end once the program has been reaped, the current ones
// before that, and nothing when neither can be read.
std::optional<termios> PtyProcess::terminalSettings() const {
    if (settingsAtExit_) return settingsAtExit_;
    termios now{};
    if (slave_ >= 0 && tcgetattr(slave_, &now) == 0) return now;
    return std::nullopt;
}

bool PtyProcess::terminalNonBlocking() const {
    // O_NONBLOCK belongs to the open file description, so a program that sets it on its inherited
    // terminal descriptor changes what is read here. Failed reads are negative and count as
    // blocking.
    const int flags = slave_ >= 0 ? fcntl(slave_, F_GETFL) : flagsAtExit_;
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

std::string PtyProcess::describe() const {
    std::ostringstream out;
    out << "program " << (status_ ? "ended: " : "running");
    if (status_) out << *status_;
    out << "\n" << screen_.dump();
    if (!stdout_.empty()) out << "standard output:\n" << stdout_ << "\n";
    if (!stderr_.empty()) out << "standard error:\n" << stderr_ << "\n";
    return out.str();
}

::testing::AssertionResult PtyProcess::waitFor(const std::function<bool(const Screen&)>& done,
                                               std::string_view what, Timeout timeout) {
    return waitUntil([&] { return done(screen_); }, what, timeout);
}

::testing::AssertionResult PtyProcess::waitForOutputText(std::string_view text, Timeout timeout) {
    // Searches all the output since the start, so text from before this call also matches. Without
    // outputToPipe there is nothing to find.
    return waitUntil([&] { return stdout_.find(text) != std::string::npos; },
                     "\"" + std::string(text) + "\" on standard output", timeout);
}

::testing::AssertionResult PtyProcess::waitUntil(const std::function<bool()>& done,
                                                 std::string_view what, Timeout timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Checked before the end and the deadline: a program that shows the awaited thing and
        // exits at once still passes, and even a timeout of 0 gets one look.
        if (done()) return ::testing::AssertionSuccess();
        if (status_) {
            return ::testing::AssertionFailure() << "the program ended before " << what << "\n"
                                                 << describe();
        }
        if (Clock::now() >= deadline) {
            return ::testing::AssertionFailure()
                   << "no " << what << " within " << timeout.count() << " ms\n"
                   << describe();
        }
        // The result can be ignored, since the checks above find an end or a passed deadline on
        // the next round.
        pump(deadline);
    }
}

::testing::AssertionResult PtyProcess::waitForText(int row, int column, std::string_view text,
                                                   Timeout timeout) {
    std::ostringstream what;
    what << "\"" << text << "\" at row " << row << ", column " << column;
    return waitFor([&](const Screen& s) { return s.shows(row, column, text); }, what.str(),
                   timeout);
}

::testing::AssertionResult PtyProcess::waitForCursor(int row, int column, Timeout timeout) {
    std::ostringstream what;
    what << "the cursor shown at row " << row << ", column " << column;
    return waitFor(
        [&](const Screen& s) {
            // A hidden cursor at the right place does not count.
            return s.cursorVisible() && s.cursorRow() == row && s.cursorColumn() == column;
        },
        what.str(), timeout);
}

::testing::AssertionResult PtyProcess::waitForBells(int count, Timeout timeout) {
    // More bells than `count` pass too, since several may arrive in one read.
    return waitFor([&](const Screen& s) { return s.bellCount() >= count; },
                   std::to_string(count) + " bells", timeout);
}

std::optional<ExitStatus> PtyProcess::exitWithin(Timeout timeout) {
    const auto deadline = Clock::now() + timeout;
    // pump() sets the status through reap(); when the time runs out first, the result is empty and
    // the program goes on running.
    while (running() && pump(deadline)) {
    }
    return status_;
}

ExitStatus PtyProcess::waitForExit(Timeout timeout) {
    if (const auto status = exitWithin(timeout)) return *status;
    // Described before the kill, so that the message shows the program still running and its last
    // screen.
    const std::string state = describe();
    killAndReap();
    // Marks the test as failed without leaving it, so the caller still gets a status: the one
    // killAndReap() has just set.
    ADD_FAILURE() << "the program did not end within " << timeout.count() << " ms\n" << state;
    return *status_;
}

}  // namespace kelvane::e2e
