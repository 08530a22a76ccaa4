#include "platform/terminal/terminal_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "platform/terminal/terminal_gone.h"

namespace kelvane {
namespace {

// The crash path: a fatal signal, any other signal that would end the process
// by its default action, or std::terminate puts the terminal back before the
// process dies. It can only reach the session through a static.
struct CrashRestore {
    int fd = -1;
    termios saved{};
    int outputFd = -1;  ///< the terminal the display writes to; -1 for none
    std::array<char, 64> output{};
    std::size_t outputLength = 0;
};

CrashRestore crashRestore;
std::atomic<int> crashRestoreArmed{0};
static_assert(std::atomic<int>::is_always_lock_free, "used in signal handlers");

// Faults and aborts: handled whatever disposition was found, since ignoring
// them cannot keep the process alive.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The other signals whose default action ends the process. The termination
// signals, the break and the job-control signals are the signal hub's.
constexpr int kEndingSignals[] = {SIGQUIT, SIGTRAP, SIGUSR1,   SIGUSR2, SIGPIPE, SIGALRM, SIGSTKFLT,
                                  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
std::array<struct sigaction, NSIG> oldActions{};
std::array<bool, NSIG> installed{};
std::terminate_handler oldTerminate = nullptr;

/// Writes the display's closing bytes without blocking: with the terminal's
/// output stopped (Scroll Lock, tcflow) the output is started again once,
/// and what still does not fit is given up.
void writeCrashOutput() {
    const int fd = crashRestore.outputFd;
    if (fd < 0 || crashRestore.outputLength == 0) return;
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const char* bytes = crashRestore.output.data();
    std::size_t left = crashRestore.outputLength;
    bool restarted = false;
    while (left > 0) {
        const ssize_t n = write(fd, bytes, left);
        if (n > 0) {
            bytes += n;
            left -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN && !restarted) {
            tcflow(fd, TCOON);
            restarted = true;
        } else {
            break;
        }
    }
    if (flags >= 0) fcntl(fd, F_SETFL, flags);
}

// Only async-signal-safe calls: tcsetattr, tcflow, fcntl and write.
void restoreForCrash() {
    if (crashRestoreArmed.exchange(0) == 0) return;
    while (tcsetattr(crashRestore.fd, TCSANOW, &crashRestore.saved) != 0 && errno == EINTR) {
    }
    writeCrashOutput();
}

extern "C" void onCrashSignal(int signalNumber) {
    const int savedErrno = errno;
    restoreForCrash();
    errno = savedErrno;
    // The handler was installed with SA_RESETHAND and SA_NODEFER: the default
    // disposition is back, so this ends the process with the signal.
    raise(signalNumber);
}

[[noreturn]] void onTerminate() {
    restoreForCrash();
    if (oldTerminate != nullptr) oldTerminate();
    std::abort();
}

void installCrashHandler(int signalNumber, bool evenIfTaken) {
    struct sigaction found {};
    if (sigaction(signalNumber, nullptr, &found) != 0) return;
    // An ending signal that is ignored (nohup, a shell's background job) or
    // handled by someone else stays so.
    if (!evenIfTaken && found.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = onCrashSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    sigaction(signalNumber, &action, &oldActions[static_cast<std::size_t>(signalNumber)]);
    installed[static_cast<std::size_t>(signalNumber)] = true;
}

void armCrashRestore(int fd, const termios& saved) {
    crashRestore.fd = fd;
    crashRestore.saved = saved;
    crashRestore.outputFd = -1;
    crashRestore.outputLength = 0;
    installed.fill(false);
    for (const int signalNumber : kCrashSignals) installCrashHandler(signalNumber, true);
    for (const int signalNumber : kEndingSignals) installCrashHandler(signalNumber, false);
    // The real-time signals end the process too unless someone handles them.
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
        installCrashHandler(signalNumber, false);
    }
    oldTerminate = std::set_terminate(onTerminate);
    crashRestoreArmed.store(1);
}

void disarmCrashRestore() {
    crashRestoreArmed.store(0);
    std::set_terminate(oldTerminate);
    oldTerminate = nullptr;
    for (std::size_t signalNumber = 0; signalNumber < installed.size(); ++signalNumber) {
        if (!installed[signalNumber]) continue;
        sigaction(static_cast<int>(signalNumber), &oldActions[signalNumber], nullptr);
        installed[signalNumber] = false;
    }
    crashRestore.fd = -1;
    crashRestore.outputFd = -1;
    crashRestore.outputLength = 0;
}

bool sessionOwnsCrashPath = false;

/// 0, or the errno of the failure.
int setAttributes(int fd, const termios& settings) {
    while (tcsetattr(fd, TCSANOW, &settings) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

}  // namespace

TerminalSession::TerminalSession(int inputFd) : fd_(inputFd) {
    if (tcgetattr(fd_, &saved_) != 0) {
        throw std::system_error(errno, std::generic_category(), "the terminal's settings");
    }
    haveSaved_ = true;
    // One session owns the crash path at a time; a second one (there is none in
    // the program) simply does without.
    if (!sessionOwnsCrashPath) {
        armCrashRestore(fd_, saved_);
        sessionOwnsCrashPath = true;
        ownsCrashPath_ = true;
    }
}

TerminalSession::~TerminalSession() {
    restore();
    if (ownsCrashPath_) {
        disarmCrashRestore();
        sessionOwnsCrashPath = false;
    }
}

void TerminalSession::enterRawMode() {
    if (!haveSaved_) return;
    termios raw = saved_;
    // Every byte as typed, at once: no echo, no line editing, no signals from
    // keys (Ctrl-C and Ctrl-Z are keys of the line input), no flow control, no
    // translation of CR or NL, no stripping of the eighth bit.
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // The renderer moves the cursor itself and never relies on NL giving CR.
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (const int error = setAttributes(fd_, raw); error != 0) {
        if (isTerminalGone(error)) endAsHangUp();
        throw std::system_error(error, std::generic_category(), "tcsetattr");
    }
    raw_ = true;
}

void TerminalSession::setCrashOutput(int outputFd, std::string_view bytes) {
    if (!ownsCrashPath_) return;
    // Not armed while it changes: a signal now sees either the old bytes or none.
    const int armed = crashRestoreArmed.exchange(0);
    const std::size_t length = std::min(bytes.size(), crashRestore.output.size());
    std::copy_n(bytes.begin(), length, crashRestore.output.begin());
    crashRestore.outputLength = length;
    crashRestore.outputFd = outputFd;
    crashRestoreArmed.store(armed);
}

bool TerminalSession::restore() {
    if (!haveSaved_ || !raw_) return true;
    raw_ = false;
    return !isTerminalGone(setAttributes(fd_, saved_));
}

}  // namespace kelvane
