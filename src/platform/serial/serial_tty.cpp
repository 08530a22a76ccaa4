/*
 * Takes a tty for exclusive use, switches it to raw input with marked errors, and puts it back as
 * it was on close. Opening runs in a fixed order: refuse what is no scanner line, lock, save the
 * old state, apply the new one and read it back, then start the receiver thread. That thread
 * passes each chunk through the decoder to the sink and then adds what the driver's counters show.
 * Failures go through fail(), which closes, and close() undoes only the steps whose flags are set,
 * so it fits a half-finished open.
 */
#include "platform/serial/serial_tty.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/serial/marked_byte_decoder.h"
#include "platform/serial/scanner_tty_refusal.h"
#include "platform/system/open_failure_reason.h"

namespace kelvane {

namespace {

// Only the listed rates have a constant here: 9600 gives B9600, while 460800 gives nullopt and
// setUp() refuses it before changing the line.
std::optional<speed_t> speedConstant(int speed) {
    switch (speed) {
        case 50:
            return B50;
        case 75:
            return B75;
        case 110:
            return B110;
        case 134:
            return B134;
        case 150:
            return B150;
        case 200:
            return B200;
        case 300:
            return B300;
        case 600:
            return B600;
        case 1200:
            return B1200;
        case 1800:
            return B1800;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        default:
            return std::nullopt;
    }
}

tcflag_t characterSize(int dataBits) {
    switch (dataBits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

// CMSPAR makes the parity bit a fixed one: with PARODD it is 1 (mark), without it 0 (space).
// parityName() reads the same bits back.
tcflag_t parityFlags(Parity parity) {
    switch (parity) {
        case Parity::None:
            return 0;
        case Parity::Even:
            return PARENB;
        case Parity::Odd:
            return PARENB | PARODD;
        case Parity::Mark:
            return PARENB | PARODD | CMSPAR;
        case Parity::Space:
            return PARENB | CMSPAR;
    }
    return 0;
}

// Inverts speedConstant() by trying each rate, since the constants are codes and not rates. The
// table must list the same rates as that switch: one added there but not here would be named by
// its code.
std::string speedName(speed_t speed) {
    static constexpr int kSpeeds[] = {50,   75,   110,  134,  150,   200,   300,   600,    1200,
                                      1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};
    for (const int bits : kSpeeds) {
        if (speedConstant(bits) == speed) return std::to_string(bits);
    }
    return "code " + std::to_string(speed);
}

std::string parityName(tcflag_t cflag) {
    if ((cflag & PARENB) == 0) return "none";
    const bool odd = (cflag & PARODD) != 0;
    if ((cflag & CMSPAR) != 0) return odd ? "mark" : "space";
    return odd ? "odd" : "even";
}

int dataBitsOf(tcflag_t cflag) {
    switch (cflag & CSIZE) {
        case CS5:
            return 5;
        case CS6:
            return 6;
        case CS7:
            return 7;
        default:
            return 8;
    }
}

/// ptys and some adapters have no modem lines; that is no failure.
bool noModemLines(int error) { return error == ENOTTY || error == EINVAL; }

/// The driver's error counters, where it keeps them (UARTs and most USB
/// adapters; not ptys).
class ErrorCounters {
  public:
    // The counts at this moment are the baseline, so errors from before the open are not reported.
    // If the driver keeps none, available_ stays false and grown() returns no errors.
    explicit ErrorCounters(int fd) : fd_(fd) { available_ = read(last_); }

    /// Line errors counted since the last look.
    LineErrors grown() {
        LineErrors errors;
        serial_icounter_struct now{};
        if (!available_ || !read(now)) return errors;
        // Compared for difference, not for size, so a counter that wraps still shows a change.
        // Several errors since the last look, say parity going from 3 to 5, give one flag and not
        // a count.
        errors.overrun = now.overrun != last_.overrun || now.buf_overrun != last_.buf_overrun;
        errors.framing = now.frame != last_.frame;
        errors.breakSeen = now.brk != last_.brk;
        errors.parity = now.parity != last_.parity;
        last_ = now;
        return errors;
    }

  private:
    bool read(serial_icounter_struct& counts) const {
        return ::ioctl(fd_, TIOCGICOUNT, &counts) == 0;
    }

    int fd_;
    bool available_ = false;
    serial_icounter_struct last_{};
};

}  // namespace

std::string settingsNotTaken(const termios& wanted, const termios& set) {
    std::string differences;
    auto note = [&](const std::string& what, const std::string& asked, const std::string& got) {
        // Equal values leave no trace; a difference reads, for example, "speed 115200 asked, 9600
        // set", and further ones follow after a comma.
        if (asked == got) return;
        if (!differences.empty()) differences += ", ";
        differences += what + " " + asked + " asked, " + got + " set";
    };
    auto onOff = [](bool on) { return std::string(on ? "on" : "off"); };
    note("speed", speedName(::cfgetispeed(&wanted)), speedName(::cfgetispeed(&set)));
    note("output speed", speedName(::cfgetospeed(&wanted)), speedName(::cfgetospeed(&set)));
    note("data bits", std::to_string(dataBitsOf(wanted.c_cflag)),
         std::to_string(dataBitsOf(set.c_cflag)));
    note("parity", parityName(wanted.c_cflag), parityName(set.c_cflag));
    note("stop bits", (wanted.c_cflag & CSTOPB) != 0 ? "2" : "1",
         (set.c_cflag & CSTOPB) != 0 ? "2" : "1");
    note("hardware flow control", onOff((wanted.c_cflag & CRTSCTS) != 0),
         onOff((set.c_cflag & CRTSCTS) != 0));
    note("receiver", onOff((wanted.c_cflag & CREAD) != 0), onOff((set.c_cflag & CREAD) != 0));
    note("modem control lines ignored", onOff((wanted.c_cflag & CLOCAL) != 0),
         onOff((set.c_cflag & CLOCAL) != 0));
    // The decoder relies on these input flags: ICRNL, for one, would turn a CR from the scanner
    // into NL, and without PARMRK no error marks would arrive. They are compared and reported as
    // one group.
    constexpr tcflag_t kInput = IXON | IXOFF | IXANY | INPCK | PARMRK | IGNPAR | IGNBRK | BRKINT |
                                ISTRIP | INLCR | IGNCR | ICRNL;
    if ((wanted.c_iflag & kInput) != (set.c_iflag & kInput)) {
        if (!differences.empty()) differences += ", ";
        differences += "input processing changed";
    }
    constexpr tcflag_t kLocal = ICANON | ECHO | ECHONL | ISIG | IEXTEN;
    note("line editing", onOff((wanted.c_lflag & kLocal) != 0), onOff((set.c_lflag & kLocal) != 0));
    return differences;
}

SerialTty::SerialTty(std::string path, SignalHub& signals)
    : path_(std::move(path)), signals_(signals) {}

SerialTty::~SerialTty() { close(); }

// The reason is built before the call, so strerror(errno) is read before close() can change errno.
SerialResult SerialTty::fail(std::string reason, int systemError) {
    close();
    return SerialResult{SerialCondition::Unavailable, std::move(reason), systemError};
}

SerialResult SerialTty::open(const LineSetup& setup, ReceiveSink& sink) {
    close();
    // O_NOCTTY keeps the line from becoming the controlling terminal. O_NONBLOCK keeps the open
    // from waiting for a carrier and gives the receiver the non-blocking descriptor it needs.
    fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        return fail(openFailureReason(path_, error), error);
    }
    if (::isatty(fd_) != 1) return fail(path_ + ": not a serial device");
    // Before anything on it changes: the terminal the operator works on is
    // no scanner.
    if (const std::string why = scannerTtyRefusal(fd_); !why.empty()) {
        return fail(path_ + ": not a serial device but " + why);
    }
    // Another program that holds the line exclusively makes the open above
    // fail with EBUSY; the lock keeps out those that only lock.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        return fail(errno == EWOULDBLOCK ? path_ + ": in use by another program"
                                         : path_ + ": " + std::strerror(errno));
    }
    locked_ = true;
    // Exclusive mode keeps out programs that do not lock. A line another
    // program holds exclusively opens anyway for root: it is still theirs.
    int heldExclusively = 0;
    if (::ioctl(fd_, TIOCGEXCL, &heldExclusively) == 0 && heldExclusively != 0) {
        return fail(path_ + ": in use by another program");
    }
    // Set only after the query above, which would otherwise report this program's own mode. A
    // failure here is tolerated: the lock still stands.
    exclusive_ = ::ioctl(fd_, TIOCEXCL) == 0;

    if (const SerialResult set = setUp(setup); !set.ok()) return set;

    std::string reason;
    // Decoder and counters live inside the handler, so they start fresh at each open and keep
    // their state between chunks: FF at the end of one read and 00 41 in the next still give an
    // error on 41. The sink is held by reference and must outlive the receiver.
    auto handler = [decoder = MarkedByteDecoder{setup.parity != Parity::None},
                    counters = ErrorCounters(fd_),
                    &sink](std::span<const std::uint8_t> chunk) mutable {
        for (const std::uint8_t byte : chunk) decoder.feed(byte, sink);
        sink.lineError(counters.grown());
    };
    if (!receiver_.start(fd_, signals_, sink, std::move(handler), reason)) {
        return fail(path_ + ": " + reason);
    }
    return SerialResult{};
}

SerialResult SerialTty::setUp(const LineSetup& setup) {
    // Read before the first change; the flag is set only on success, so close() never writes back
    // settings that were not read.
    if (::tcgetattr(fd_, &savedTermios_) != 0) {
        return fail(path_ + ": cannot read its settings: " + std::strerror(errno));
    }
    termiosSaved_ = true;
    if (::ioctl(fd_, TIOCMGET, &savedModemLines_) == 0) {
        modemLinesSaved_ = true;
    } else if (!noModemLines(errno)) {
        return fail(path_ + ": cannot read its modem lines: " + std::strerror(errno));
    }

    const std::optional<speed_t> speed = speedConstant(setup.speed);
    if (!speed) return fail(path_ + ": speed " + std::to_string(setup.speed) + " not supported");
    termios raw = savedTermios_;
    ::cfmakeraw(&raw);
    // cfmakeraw leaves CS8, whose bits cover those of CS7, so without clearing CSIZE first a 7-bit
    // setup would stay at 8.
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    raw.c_cflag |= CLOCAL | CREAD | characterSize(setup.dataBits) | parityFlags(setup.parity);
    if (setup.stopBits == 2) raw.c_cflag |= CSTOPB;
    // Framing errors, parity errors (on a line with parity) and breaks arrive
    // marked (FF 00 x), a data FF as FF FF.
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNPAR | IGNBRK | BRKINT | ISTRIP | IXON | IXOFF | IXANY);
    raw.c_iflag |= INPCK | PARMRK;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::cfsetispeed(&raw, *speed);
    ::cfsetospeed(&raw, *speed);
    if (::tcsetattr(fd_, TCSANOW, &raw) != 0) {
        return fail(path_ + ": cannot set it up: " + std::strerror(errno));
    }
    // An adapter may take part of the settings and drop the rest in silence.
    termios taken{};
    if (::tcgetattr(fd_, &taken) != 0) {
        return fail(path_ + ": cannot read its settings back: " + std::strerror(errno));
    }
    if (const std::string missing = settingsNotTaken(raw, taken); !missing.empty()) {
        return fail(path_ + ": the line does not take the settings it needs (" + missing + ")");
    }

    // TIOCMBIS and TIOCMBIC change only the bits passed, so the other modem lines keep their
    // state.
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    if (::ioctl(fd_, setup.dtrOn ? TIOCMBIS : TIOCMBIC, &dtr) != 0 && !noModemLines(errno)) {
        return fail(path_ + ": cannot set DTR: " + std::strerror(errno));
    }
    if (::ioctl(fd_, setup.rtsOn ? TIOCMBIS : TIOCMBIC, &rts) != 0 && !noModemLines(errno)) {
        return fail(path_ + ": cannot set RTS: " + std::strerror(errno));
    }
    // What waited on the line before the open is not delivered.
    ::tcflush(fd_, TCIFLUSH);
    return SerialResult{};
}

void SerialTty::close() {
    // Joined first, so the thread no longer reads a descriptor that is being restored or closed
    // and whose number could be reused.
    receiver_.stop();
    if (fd_ < 0) return;
    // Settings and modem lines go back while the lock is still held, so a program waiting for the
    // lock does not find the line half restored.
    if (termiosSaved_) {
        while (::tcsetattr(fd_, TCSANOW, &savedTermios_) != 0 && errno == EINTR) {
        }
        termiosSaved_ = false;
    }
    if (modemLinesSaved_) {
        ::ioctl(fd_, TIOCMSET, &savedModemLines_);
        modemLinesSaved_ = false;
    }
    // Only the exclusive mode this program set is cleared.
    if (exclusive_) {
        ::ioctl(fd_, TIOCNXCL);
        exclusive_ = false;
    }
    if (locked_) {
        ::flock(fd_, LOCK_UN);
        locked_ = false;
    }
    ::close(fd_);
    fd_ = -1;
}

}  // namespace kelvane
