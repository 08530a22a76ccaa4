/*
 * Tests the serial line on a terminal device, with a pseudo-terminal in place of the scanner. The
 * test writes to the master side; the SerialTty opens the slave side, receives the bytes and
 * passes them to a queue, from which a ScannerPort reads fields. Closing the master acts as the
 * scanner going away and also frees a reader that hangs. Other tests look at the terminal settings
 * during and after an open, at opens that must fail, at signals raised during a read, and at the
 * words for settings a device did not take.
 */
#include "platform/serial/serial_tty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "devices/program_end_requests.h"
#include "devices/receive_queue.h"
#include "devices/scanner_port.h"
#include "interfaces/termination_request.h"

namespace kelvane {
namespace {

using namespace std::string_literals;

constexpr auto kBound = std::chrono::seconds(10);

/// A pseudo-terminal standing in for the scanner: bytes written on the master
/// arrive on the slave, which the line under test opens.
class ScannerPty {
  public:
    ScannerPty() {
        // O_NOCTTY keeps the pty from becoming the controlling terminal of the test program. The
        // slave cannot be opened until grantpt and unlockpt have succeeded.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            ADD_FAILURE() << "no pty";
            return;
        }
        char name[128];
        if (::ptsname_r(master_, name, sizeof name) != 0) ADD_FAILURE() << "no pty name";
        slavePath_ = name;
    }
    ~ScannerPty() { closeMaster(); }
    // Only one object may own the master descriptor, since the destructor closes it.
    ScannerPty(const ScannerPty&) = delete;
    ScannerPty& operator=(const ScannerPty&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    void send(const std::string& bytes) const {
        // A short write counts as a failure too, because the missing bytes would make a later read
        // wait.
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void closeMaster() {
        if (master_ >= 0) ::close(master_);
        // Lets a test close the master early and the destructor run afterwards without closing the
        // descriptor twice.
        master_ = -1;
    }
    /// Whether anything came back from the line within a short bound (nothing should).
    bool masterGotBytes() const {
        pollfd fd{master_, POLLIN, 0};
        // Poll also returns for a hang-up, so POLLIN is checked separately; only that means bytes
        // came back.
        return ::poll(&fd, 1, 200) > 0 && (fd.revents & POLLIN) != 0;
    }

  private:
    int master_ = -1;
    std::string slavePath_;
};

/// Tells the test when the port is about to block for the scanner.
class WaitSeen : public BeforeWait {
  public:
    void beforeWait() override {
        // A promise can be set only once and throws the second time, while the port may come to
        // wait repeatedly.
        if (!seen_) promise_.set_value();
        seen_ = true;
    }
    /// Bounded: false when the port never came to wait.
    bool awaitFirstWait() { return future_.wait_for(kBound) == std::future_status::ready; }

  private:
    std::promise<void> promise_;
    // Declared after `promise_` because it is initialised from it.
    std::future<void> future_ = promise_.get_future();
    bool seen_ = false;
};

class SerialTtyTest : public testing::Test {
  protected:
    // The path stays empty when no pty could be opened; the assertion then skips the test body.
    void SetUp() override { ASSERT_FALSE(pty.slavePath().empty()); }

    /// Reads one field through the scanner port, bounded: on a hang the master is
    /// closed, which ends the read with a line-gone error.
    std::string readField(ScannerPort& reading) {
        // Runs in another thread, so that this one can limit the wait and close the master if the
        // field never comes.
        auto reader = std::async(std::launch::async, [&] { return reading.readScannerField(1); });
        if (reader.wait_for(kBound) != std::future_status::ready) {
            pty.closeMaster();
            reader.wait();
            ADD_FAILURE() << "no field within the bound";
            return {};
        }
        return reader.get();
    }

    SignalHub signals;
    ScannerPty pty;
    WaitSeen waitSeen;
    // Needs the path from `pty`, so it comes after it. On destruction the port and the line go
    // first, while the master is still open.
    SerialTty tty{pty.slavePath(), signals};
    ScannerPort port{tty, signals, waitSeen};
};

TEST_F(SerialTtyTest, BytesFromTheScannerArriveAsFields) {
    port.openScanner("COM1:2400, N, 8, 1, RS, CS, DS, CD", 1);
    // A data FF followed by a NUL would read as a framing error mark if FF
    // were not doubled on the line.
    pty.send("\"Q,1\"\rAB,CD\r\nX\xFF\0Y\x80\r"s);
    // In the last field the NUL is dropped, FF arrives once and not doubled, and 80 keeps its
    // eighth bit.
    for (const std::string expected : {"Q,1", "AB", "CD", "X\xFFY\x80"}) {
        EXPECT_EQ(readField(port), expected);
    }
    EXPECT_FALSE(pty.masterGotBytes()) << "the line sent or echoed something";
    port.closeScanner(1);
}

TEST_F(SerialTtyTest, WhatWaitedOnTheLineBeforeTheOpenIsDiscarded) {
    // A second descriptor on the slave lets the test prepare the line and watch its input before
    // the port opens it.
    const int own = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(own, 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(own, &raw), 0);
    ::cfmakeraw(&raw);
    // Raw mode makes the bytes readable as they arrive, without line editing, and stops the
    // terminal from echoing them to the master.
    ASSERT_EQ(::tcsetattr(own, TCSANOW, &raw), 0);
    pty.send("BEFORE\r");
    pollfd waiting{own, POLLIN, 0};
    // Makes sure the bytes are already in the terminal's input queue. Otherwise they could arrive
    // after the open and would rightly be read.
    ASSERT_EQ(::poll(&waiting, 1, 10000), 1) << "the bytes did not reach the line";

    port.openScanner("COM1:2400, N, 8, 1, RS, CS, DS, CD", 1);
    pty.send("AFTER\r");
    EXPECT_EQ(readField(port), "AFTER");
    port.closeScanner(1);
    ::close(own);
}

TEST_F(SerialTtyTest, AFieldLargerThanOneReadArrivesWhole) {
    port.openScanner("COM1:2400, N, 8, 1, RS, CS, DS, CD", 1);
    // With the CR this makes 301 bytes, so the line has to put the field together when they arrive
    // in several pieces.
    const std::string field(300, 'Z');
    pty.send(field + "\r");
    EXPECT_EQ(readField(port), field);
}

TEST_F(SerialTtyTest, TheScannerGoingAwayEndsTheReadWithDeviceIoError) {
    port.openScanner("COM1:2400, N, 8, 1, RS, CS, DS, CD", 1);
    // The master is closed before the read starts, so the read must fail whether the hang-up is
    // noticed before or during the wait.
    pty.closeMaster();
    auto reader = std::async(std::launch::async, [&] {
        try {
            port.readScannerField(1);
        } catch (const FatalError& error) {
            return error.number;
        }
        // Reached only if the read returned a field; 0 then fails the comparison with 57.
        return 0;
    });
    ASSERT_EQ(reader.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(reader.get(), 57);
}

TEST_F(SerialTtyTest, TheLineIsRawWhileOpenAndAsFoundAfterClose) {
    // Kept open for the whole test, so the settings of the same terminal can be read before,
    // during and after the open.
    const int own = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(own, 0);
    termios found{};
    ASSERT_EQ(::tcgetattr(own, &found), 0);
    // Line editing, echo and 9600 are the opposite of what the open sets, so a setting that is not
    // restored shows in the comparison at the end.
    found.c_lflag |= ICANON | ECHO;
    ::cfsetispeed(&found, B9600);
    ::cfsetospeed(&found, B9600);
    ASSERT_EQ(::tcsetattr(own, TCSANOW, &found), 0);
    // Read back because the driver may not have taken the settings exactly; the later comparison
    // needs what was really in force.
    ASSERT_EQ(::tcgetattr(own, &found), 0);

    ReceiveQueue queue;
    ASSERT_TRUE(tty.open(LineSetup{}, queue).ok());
    termios open{};
    ASSERT_EQ(::tcgetattr(own, &open), 0);
    EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // INPCK turns input checking on, and PARMRK marks a bad byte in the data by putting FF and 0
    // before it. With IGNPAR and IGNBRK off, errors and breaks are not silently discarded.
    EXPECT_EQ(open.c_iflag & (PARMRK | INPCK), PARMRK | INPCK);
    EXPECT_EQ(open.c_iflag & (IGNPAR | IGNBRK | BRKINT | ISTRIP | IXON | IXOFF), 0u);
    EXPECT_EQ(open.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
    // CLOCAL ignores the modem control lines, so a missing carrier does not block the line; CREAD
    // enables the receiver.
    EXPECT_EQ(open.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(::cfgetispeed(&open), static_cast<speed_t>(B2400));
    // With VMIN 1 and VTIME 0 a read returns as soon as one byte is there and has no timeout.
    EXPECT_EQ(open.c_cc[VMIN], 1);
    EXPECT_EQ(open.c_cc[VTIME], 0);

    tty.close();
    tty.close();  // a second close does nothing
    termios after{};
    ASSERT_EQ(::tcgetattr(own, &after), 0);
    EXPECT_EQ(after.c_iflag, found.c_iflag);
    EXPECT_EQ(after.c_oflag, found.c_oflag);
    EXPECT_EQ(after.c_cflag, found.c_cflag);
    EXPECT_EQ(after.c_lflag, found.c_lflag);
    EXPECT_EQ(::cfgetispeed(&after), ::cfgetispeed(&found));
    ::close(own);
}

TEST_F(SerialTtyTest, ALineHeldByAnotherProgramIsUnavailableUntilReleased) {
    ReceiveQueue first;
    ASSERT_TRUE(tty.open(LineSetup{}, first).ok());
    // A second line object in the same program is refused just like another program would be, so
    // the hold belongs to the open and not to the process.
    SerialTty other(pty.slavePath(), signals);
    ReceiveQueue second;
    const SerialResult held = other.open(LineSetup{}, second);
    EXPECT_EQ(held.condition, SerialCondition::Unavailable);
    EXPECT_NE(held.reason.find("in use"), std::string::npos) << held.reason;
    tty.close();
    // Shows that close gives up the hold, and that a line object whose open failed can be tried
    // again.
    EXPECT_TRUE(other.open(LineSetup{}, second).ok());
}

TEST_F(SerialTtyTest, ReopenedLineDeliversOnlyWhatCameAfterTheOpen) {
    port.openScanner("COM1:2400, N, 8, 1, RS, CS, DS, CD", 1);
    // LEFT has no field end and is unread at the close. If it survived, the next read would give
    // "LEFTNEW".
    pty.send("OLD\rLEFT");
    EXPECT_EQ(readField(port), "OLD");
    port.closeScanner(1);
    port.openScanner("COM1:2400, N, 8, 1, RS, CS, DS, CD", 1);
    pty.send("NEW\r");
    EXPECT_EQ(readField(port), "NEW");
}

TEST_F(SerialTtyTest, ATerminationSignalWhileWaitingEndsTheRead) {
    port.openScanner("COM1:2400, N, 8, 1, RS, CS, DS, CD", 1);
    // The return type is spelled out because the lambda returns an exit status on one path and a
    // plain 0 on the other.
    auto reader = std::async(std::launch::async, [&]() -> int {
        try {
            port.readScannerField(1);
        } catch (const TerminationRequest& request) {
            return request.exitStatus;
        }
        return 0;
    });
    // Raised while the reader waits, so that only the receiver's wake can end it.
    if (!waitSeen.awaitFirstWait()) {
        // Ends the read, so that the future's destructor does not wait for it when FAIL returns.
        pty.closeMaster();
        FAIL() << "the read never waited";
    }
    ::raise(SIGTERM);
    // The signal has to travel from its handler through the line to the blocked reader; without
    // that wake the read would stay asleep, since no bytes are coming.
    if (reader.wait_for(kBound) != std::future_status::ready) {
        pty.closeMaster();
        FAIL() << "the signal did not end the wait";
    }
    // 143 is 128 plus 15, the number of SIGTERM.
    EXPECT_EQ(reader.get(), 143);
}

TEST_F(SerialTtyTest, ASignalThatOnlyAsksForARedrawLetsTheWaitGoOn) {
    port.openScanner("COM1:2400, N, 8, 1, RS, CS, DS, CD", 1);
    auto reader = std::async(std::launch::async, [&] { return port.readScannerField(1); });
    if (!waitSeen.awaitFirstWait()) {
        pty.closeMaster();
        FAIL() << "the read never waited";
    }
    ::raise(SIGWINCH);
    // Sent after the signal, so the read can only finish if it went on waiting, or had not yet
    // stopped, when the signal came.
    pty.send("AFTER\r");
    if (reader.wait_for(kBound) != std::future_status::ready) {
        pty.closeMaster();
        reader.wait();
        FAIL() << "no field after the signal";
    }
    EXPECT_EQ(reader.get(), "AFTER");
    // The signal must have been taken up during the read and not left waiting for a later one.
    EXPECT_FALSE(signals.pending());
}

// A path that cannot be opened as a serial line. The path is built by a function because the
// temporary directory is known only when the test runs.
struct UnavailableCase {
    const char* name;
    std::function<std::string(const std::filesystem::path& dir)> makePath;
    const char* reasonPart;
};

class SerialTtyUnavailable : public testing::TestWithParam<UnavailableCase> {};

TEST_P(SerialTtyUnavailable, OpenFailsWithAReason) {
    // A writable array, because mkdtemp replaces the six Xs in place with the name it made.
    char pattern[] = "/tmp/kelvane-serial-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    const std::string path = GetParam().makePath(dir);
    SignalHub signals;
    SerialTty tty(path, signals);
    ReceiveQueue queue;
    const SerialResult result = tty.open(LineSetup{}, queue);
    EXPECT_EQ(result.condition, SerialCondition::Unavailable);
    EXPECT_NE(result.reason.find(GetParam().reasonPart), std::string::npos) << result.reason;
    // A close after a failed open must do no harm.
    tty.close();
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SerialTtyUnavailable,
    testing::Values(
        UnavailableCase{"Missing",
                        [](const std::filesystem::path& dir) { return (dir / "ttyS9").string(); },
                        "No such file or directory"},
        UnavailableCase{"RegularFile",
                        [](const std::filesystem::path& dir) {
                            // The file has to exist, so that the open gets past the missing-path
                            // error and fails on the kind of file. The null device is refused for
                            // the same reason.
                            const auto file = dir / "scanner";
                            std::FILE* f = std::fopen(file.c_str(), "w");
                            std::fclose(f);
                            return file.string();
                        },
                        "not a serial device"},
        UnavailableCase{"NullDevice", [](const std::filesystem::path&) { return "/dev/null"; },
                        "not a serial device"},
        UnavailableCase{"Empty", [](const std::filesystem::path&) { return ""; },
                        "No such file or directory"}),
    [](const testing::TestParamInfo<UnavailableCase>& test) {
        return std::string(test.param.name);
    });

/// A line that takes only part of its settings: tcsetattr succeeds when any
/// change was made, so the settings are read back and each one not taken is
/// named.
struct NotTakenCase {
    // `changeBySetting` alters a copy of the wanted settings to look like what a device really
    // took, so no device is needed.
    const char* name;
    std::function<void(termios&)> changeBySetting;
    std::string named;  ///< the words for what differs; empty when all were taken
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name when a
// test fails.
void PrintTo(const NotTakenCase& c, std::ostream* out) { *out << c.name; }

class SettingsReadBack : public testing::TestWithParam<NotTakenCase> {};

TEST_P(SettingsReadBack, NamesWhatTheLineDidNotTake) {
    // Raw mode sets eight data bits and no parity; stop bits and flow control stay at one and off
    // from the zeroed structure.
    termios wanted{};
    ::cfmakeraw(&wanted);
    wanted.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&wanted, B2400);
    ::cfsetospeed(&wanted, B2400);
    // Starts equal to `wanted`, so the only difference is the one the case makes.
    termios set = wanted;
    GetParam().changeBySetting(set);
    EXPECT_EQ(settingsNotTaken(wanted, set), GetParam().named);
}

// The speed case changes both directions and gets two entries, since termios holds input and
// output speed separately. PARENB without PARODD means even parity, hence "even set".
INSTANTIATE_TEST_SUITE_P(
    Lines, SettingsReadBack,
    testing::Values(NotTakenCase{"AllTaken", [](termios&) {}, ""},
                    NotTakenCase{"Speed",
                                 [](termios& line) {
                                     ::cfsetispeed(&line, B9600);
                                     ::cfsetospeed(&line, B9600);
                                 },
                                 "speed 2400 asked, 9600 set, output speed 2400 asked, 9600 set"},
                    NotTakenCase{"DataBits",
                                 [](termios& line) {
                                     // The data bits are a field of several bits, so the old value
                                     // is cleared first. On Linux, adding CS7 to CS8 would leave
                                     // eight data bits.
                                     line.c_cflag = (line.c_cflag & ~tcflag_t{CSIZE}) | CS7;
                                 },
                                 "data bits 8 asked, 7 set"},
                    NotTakenCase{"Parity", [](termios& line) { line.c_cflag |= PARENB; },
                                 "parity none asked, even set"},
                    NotTakenCase{"StopBits", [](termios& line) { line.c_cflag |= CSTOPB; },
                                 "stop bits 1 asked, 2 set"},
                    NotTakenCase{"FlowControl", [](termios& line) { line.c_cflag |= CRTSCTS; },
                                 "hardware flow control off asked, on set"},
                    NotTakenCase{"SoftwareFlowControl", [](termios& line) { line.c_iflag |= IXON; },
                                 "input processing changed"},
                    NotTakenCase{"LineEditing", [](termios& line) { line.c_lflag |= ICANON; },
                                 "line editing off asked, on set"}),
    [](const testing::TestParamInfo<NotTakenCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace kelvane
