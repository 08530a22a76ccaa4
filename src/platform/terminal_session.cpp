#include "platform/terminal_session.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <system_error>

namespace kelvane {
namespace {

// The crash path: a fatal signal or std::terminate puts the terminal back
// before the process dies. It can only reach the session through a static.
struct CrashRestore {
    int fd = -1;
    termios saved{};
    bool showCursor = false;  ///< standard output is a terminal too
};

CrashRestore crashRestore;
volatile std::sig_atomic_t crashRestoreArmed = 0;

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kCrashSignalCount = static_cast<int>(std::size(kCrashSignals));
struct sigaction oldCrashActions[kCrashSignalCount];
std::terminate_handler oldTerminate = nullptr;

// Only async-signal-safe calls: tcsetattr and write.
void restoreForCrash() {
    if (crashRestoreArmed == 0) return;
    crashRestoreArmed = 0;
    while (tcsetattr(crashRestore.fd, TCSANOW, &crashRestore.saved) != 0 && errno == EINTR) {
    }
    if (crashRestore.showCursor) {
        static constexpr char kCursorBack[] = "\x1b[?25h\x1b[0 q";
        [[maybe_unused]] const ssize_t written =
            write(STDOUT_FILENO, kCursorBack, sizeof kCursorBack - 1);
    }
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

void armCrashRestore(int fd, const termios& saved) {
    crashRestore.fd = fd;
    crashRestore.saved = saved;
    crashRestore.showCursor = isatty(STDOUT_FILENO) == 1;
    struct sigaction action {};
    action.sa_handler = onCrashSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    for (int i = 0; i < kCrashSignalCount; ++i) {
        sigaction(kCrashSignals[i], &action, &oldCrashActions[i]);
    }
    oldTerminate = std::set_terminate(onTerminate);
    crashRestoreArmed = 1;
}

void disarmCrashRestore() {
    crashRestoreArmed = 0;
    std::set_terminate(oldTerminate);
    oldTerminate = nullptr;
    for (int i = 0; i < kCrashSignalCount; ++i) {
        sigaction(kCrashSignals[i], &oldCrashActions[i], nullptr);
    }
    crashRestore.fd = -1;
}

bool sessionOwnsCrashPath = false;

void setAttributes(int fd, const termios& settings) {
    while (tcsetattr(fd, TCSANOW, &settings) != 0) {
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "tcsetattr");
    }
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
    setAttributes(fd_, raw);
    raw_ = true;
}

void TerminalSession::restore() {
    if (!haveSaved_ || !raw_) return;
    raw_ = false;
    while (tcsetattr(fd_, TCSANOW, &saved_) != 0 && errno == EINTR) {
    }
}

}  // namespace kelvane
