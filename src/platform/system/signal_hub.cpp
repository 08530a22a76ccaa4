#include "platform/system/signal_hub.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "interfaces/termination_request.h"

namespace kelvane {
namespace {

constexpr std::array kHandledSignals{SIGTERM, SIGHUP, SIGINT, SIGTSTP, SIGCONT, SIGWINCH};

// What the handler touches: lock-free atomics and the write ends of the pipes.
std::atomic<unsigned> pendingSignals{0};
std::atomic<bool> endSignalSeen{false};
std::atomic<int> mainWakeWrite{-1};
constexpr std::size_t kSubscriberSlots = 8;
std::array<std::atomic<int>, kSubscriberSlots> subscriberWrite{};  // write ends, -1 when free
std::array<int, kSubscriberSlots> subscriberRead{};                // read ends (main thread only)
std::array<struct sigaction, kHandledSignals.size()> oldActions{};
struct sigaction oldPipeAction {};
bool hubExists = false;

// Held by a thread that asks for the end while the main thread closes a wake
// pipe; the handler needs no lock, it never runs beside a close (see unsubscribe).
std::mutex wakeEndsMutex;

constexpr unsigned bit(int signalNumber) { return 1U << static_cast<unsigned>(signalNumber); }
constexpr unsigned kEndBits = bit(SIGTERM) | bit(SIGHUP) | bit(SIGINT);

void wake(int fd) {
    if (fd < 0) return;
    const char byte = 0;
    // A full pipe already wakes its reader: losing the byte is fine.
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
}

void note(int signalNumber) {
    pendingSignals.fetch_or(bit(signalNumber));
    if ((bit(signalNumber) & kEndBits) != 0) endSignalSeen.store(true);
    wake(mainWakeWrite.load());
    for (const std::atomic<int>& slot : subscriberWrite) wake(slot.load());
}

extern "C" void onHandledSignal(int signalNumber) {
    const int savedErrno = errno;
    note(signalNumber);
    errno = savedErrno;
}

/// The end that a signal asked for, taken from the pending ones.
void throwPendingEnd() {
    const unsigned ends = pendingSignals.fetch_and(~kEndBits) & kEndBits;
    for (const int end : {SIGTERM, SIGHUP, SIGINT}) {
        if (ends & bit(end)) throw TerminationRequest{end, 128 + end};
    }
}

std::array<int, 2> makePipe() {
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_NONBLOCK | O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "wake pipe");
    }
    return ends;
}

sigset_t handledSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signalNumber : kHandledSignals) sigaddset(&set, signalNumber);
    return set;
}

void install(int signalNumber, struct sigaction* old) {
    struct sigaction action {};
    action.sa_handler = onHandledSignal;
    action.sa_mask = handledSet();
    action.sa_flags = 0;  // no SA_RESTART: a blocked write returns EINTR
    sigaction(signalNumber, &action, old);
}

bool wasIgnored(const struct sigaction& action) { return action.sa_handler == SIG_IGN; }

/// Signals that the program was started with ignored (nohup, a shell without job
/// control) stay ignored; the termination signal SIGTERM is always handled.
bool keepsIgnored(int signalNumber) { return signalNumber != SIGTERM; }

/// Blocks the handled signals in this thread while it lives.
class HandledSignalsBlocked {
  public:
    HandledSignalsBlocked() {
        const sigset_t set = handledSet();
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~HandledSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    HandledSignalsBlocked(const HandledSignalsBlocked&) = delete;
    HandledSignalsBlocked& operator=(const HandledSignalsBlocked&) = delete;

  private:
    sigset_t old_{};
};

}  // namespace

SignalHub::SignalHub() {
    if (hubExists) throw std::logic_error("a second signal hub");
    const std::array<int, 2> ends = makePipe();
    wakeRead_ = ends[0];
    mainWakeWrite.store(ends[1]);
    for (std::atomic<int>& slot : subscriberWrite) slot.store(-1);
    subscriberRead.fill(-1);
    pendingSignals.store(0);
    endSignalSeen.store(false);
    hubExists = true;

    for (std::size_t i = 0; i < kHandledSignals.size(); ++i) {
        const int signalNumber = kHandledSignals[i];
        sigaction(signalNumber, nullptr, &oldActions[i]);
        if (keepsIgnored(signalNumber) && wasIgnored(oldActions[i])) continue;
        install(signalNumber, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &oldPipeAction);
}

SignalHub::~SignalHub() {
    for (std::size_t i = 0; i < kHandledSignals.size(); ++i) {
        sigaction(kHandledSignals[i], &oldActions[i], nullptr);
    }
    sigaction(SIGPIPE, &oldPipeAction, nullptr);
    for (std::size_t i = 0; i < kSubscriberSlots; ++i) {
        if (subscriberRead[i] >= 0) unsubscribe(subscriberRead[i]);
    }
    int write = -1;
    {
        const std::lock_guard lock(wakeEndsMutex);
        write = mainWakeWrite.exchange(-1);
    }
    close(write);
    close(wakeRead_);
    pendingSignals.store(0);
    hubExists = false;
}

void SignalHub::setJobControlHooks(JobControlHooks hooks) { hooks_ = std::move(hooks); }

void SignalHub::requestEnd(int signalNumber) {
    const std::lock_guard lock(wakeEndsMutex);
    note(signalNumber);
}

int SignalHub::wakeFd() const { return wakeRead_; }

int SignalHub::subscribe() {
    for (std::size_t i = 0; i < kSubscriberSlots; ++i) {
        if (subscriberRead[i] >= 0) continue;
        const std::array<int, 2> ends = makePipe();
        subscriberRead[i] = ends[0];
        subscriberWrite[i].store(ends[1]);
        return ends[0];
    }
    throw std::runtime_error("no free wake pipe for another waiting thread");
}

void SignalHub::unsubscribe(int fd) {
    for (std::size_t i = 0; i < kSubscriberSlots; ++i) {
        if (subscriberRead[i] != fd) continue;
        int write = -1;
        {
            // The handler runs on this thread or on none: with the signals blocked
            // here it cannot be about to write to the descriptor being closed.
            const HandledSignalsBlocked blocked;
            const std::lock_guard lock(wakeEndsMutex);
            write = subscriberWrite[i].exchange(-1);
        }
        close(write);
        close(subscriberRead[i]);
        subscriberRead[i] = -1;
        return;
    }
}

void SignalHub::drain(int fd) {
    std::array<char, 64> bytes{};
    while (read(fd, bytes.data(), bytes.size()) > 0) {
    }
}

bool SignalHub::pending() const { return pendingSignals.load() != 0; }

bool SignalHub::endRequested() const { return endSignalSeen.load(); }

void SignalHub::serve() {
    drain(wakeRead_);
    for (unsigned signals = pendingSignals.exchange(0); signals != 0;
         signals = pendingSignals.exchange(0)) {
        for (const int end : {SIGTERM, SIGHUP, SIGINT}) {
            if (signals & bit(end)) throw TerminationRequest{end, 128 + end};
        }
        if (signals & bit(SIGTSTP)) {
            stopAndContinue();
        } else if (signals & bit(SIGCONT)) {
            // Continued after a stop that was not ours (SIGSTOP): the shell may
            // have changed the terminal meanwhile.
            run(hooks_.afterContinue);
        }
        if (signals & bit(SIGWINCH)) run(hooks_.resized);
        drain(wakeRead_);
    }
}

void SignalHub::run(const std::function<void()>& hook) {
    if (hook) hook();
}

void SignalHub::stopAndContinue() {
    run(hooks_.beforeStop);

    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);  // stops here until continued
    install(SIGTSTP, nullptr);

    // The SIGCONT that woke us is this stop's own.
    pendingSignals.fetch_and(~bit(SIGCONT));
    // A hang-up comes with the SIGCONT that wakes an orphaned, stopped group:
    // the terminal is gone then, and the end is served before anything of it
    // is taken back.
    throwPendingEnd();
    run(hooks_.afterContinue);
}

}  // namespace kelvane
