/*
 * Runs PrinterCharDevice against pseudo-terminals, /dev/null and paths that are no printer. On a
 * pty the device writes to the slave while the test reads, fills or closes the other side, which
 * shows the bytes that arrive, a hang-up and a printer without room. PipeSignalService supplies
 * the signals: its descriptor wakes a waiting write, and its onServe hook lets a test act in the
 * middle of that write. A device has to be opened before it takes bytes, and closing it restores
 * the terminal and releases its lock.
 */
#include "platform/printer/printer_char_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "fakes/pipe_signal_service.h"
#include "interfaces/termination_request.h"

namespace kelvane {
namespace {

constexpr int kWaitMs = 5000;  // generous: only a broken device waits this long

/// A pty pair; the slave's path stands for the printer, the test reads the master.
class Pty {
  public:
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // The slave cannot be opened until grantpt and unlockpt have succeeded. O_NOCTTY keeps the
        // pty from becoming the test's controlling terminal.
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            throw std::runtime_error("no pty");
        }
        // ptsname returns a static buffer that a later call may overwrite, so the path is copied
        // at once.
        path_ = ::ptsname(master_);
    }
    ~Pty() { closeMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& path() const { return path_; }
    int master() const { return master_; }
    void closeMaster() {
        if (master_ >= 0) ::close(master_);
        // The -1 makes a second call harmless: the destructor runs this again after a test has
        // hung up by itself.
        master_ = -1;
    }

    /// Reads until `count` bytes came or nothing more came within the bound.
    std::string read(std::size_t count) const {
        std::string got;
        while (got.size() < count) {
            pollfd p{master_, POLLIN, 0};
            // The bound applies to each wait, not to the whole read, so slow but steady output is
            // still collected.
            if (::poll(&p, 1, kWaitMs) != 1) break;
            char buffer[4096];
            // Takes whatever is there, up to the buffer's size, even beyond `count`. Surplus bytes
            // already waiting therefore end up in the result and make a comparison fail.
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    /// True when a byte is waiting at the master right now (a hang-up is not one).
    bool hasMore() const {
        pollfd p{master_, POLLIN, 0};
        // poll also returns 1 for a hang-up alone, so POLLIN is checked separately. The byte found
        // is consumed.
        if (::poll(&p, 1, 0) != 1 || (p.revents & POLLIN) == 0) return false;
        char byte = 0;
        return ::read(master_, &byte, 1) == 1;
    }

    /// Reads whatever is waiting at the master, without blocking.
    void drain() const {
        char buffer[4096];
        pollfd p{master_, POLLIN, 0};
        // The zero timeout ends the loop as soon as nothing waits, and a failed read ends it after
        // a hang-up.
        while (::poll(&p, 1, 0) == 1 && ::read(master_, buffer, sizeof buffer) > 0) {
        }
    }

  private:
    int master_ = -1;
    std::string path_;
};

// Terminal settings belong to the tty and not to a descriptor, so this separate, short-lived one
// sees what the device under test has set.
termios settingsOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    termios t{};
    EXPECT_EQ(::tcgetattr(fd, &t), 0);
    ::close(fd);
    return t;
}

std::string everyByte() {
    std::string bytes;
    // The counter is an int because an 8-bit one could never reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    return bytes;
}

// ---------------------------------------------------------------------------
// A tty as the printer.

TEST(PrinterCharDeviceTty, TakesEveryByteUnchanged) {
    Pty pty;
    PipeSignalService signalService;
    PrinterCharDevice printer(pty.path(), signalService, signalService.wakeFd());
    ASSERT_TRUE(printer.open().ok());
    // The line feeds matter most: a tty that still processes its output would send "A\r\n" for
    // "A\n".
    const std::string bytes = std::string("A\nB\r\n") + everyByte();
    for (const char c : bytes) ASSERT_TRUE(printer.writeByte(static_cast<std::uint8_t>(c)).ok());
    EXPECT_EQ(pty.read(bytes.size()), bytes) << "no LF may become CR LF, no byte may change";
    printer.close();
    EXPECT_FALSE(pty.hasMore()) << "closing sends nothing";
}

TEST(PrinterCharDeviceTty, IsRawWhileOpenAndGetsItsSettingsBackAtClose) {
    Pty pty;
    const termios before = settingsOf(pty.path());
    // A precondition: if OPOST were already off, finding it off after open() would prove nothing.
    ASSERT_NE(before.c_oflag & OPOST, 0u) << "a fresh pty translates output";
    PipeSignalService signalService;
    PrinterCharDevice printer(pty.path(), signalService, signalService.wakeFd());
    ASSERT_TRUE(printer.open().ok());
    const termios during = settingsOf(pty.path());
    EXPECT_EQ(during.c_oflag & OPOST, 0u) << "output is translated";
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON), 0u) << "the printer's bytes are echoed back";
    EXPECT_EQ(during.c_cflag, before.c_cflag) << "the line's framing is not the program's";

    printer.close();
    printer.close();  // a second close is harmless
    const termios after = settingsOf(pty.path());
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST(PrinterCharDeviceTty, AnotherHolderOfTheLockKeepsItOut) {
    Pty pty;
    PipeSignalService signalService;
    // flock locks belong to the open file description, so two devices in one process exclude each
    // other just as two programs would.
    PrinterCharDevice first(pty.path(), signalService, signalService.wakeFd());
    PrinterCharDevice second(pty.path(), signalService, signalService.wakeFd());
    ASSERT_TRUE(first.open().ok());

    const PrinterResult refused = second.open();
    EXPECT_EQ(refused.condition, PrinterCondition::PermissionDenied);
    EXPECT_NE(refused.reason.find("in use by another program"), std::string::npos);

    first.close();
    EXPECT_TRUE(second.open().ok()) << "the lock ends with the close";

    // The lock is the one other programs take with flock(1).
    second.close();
    // A plain descriptor takes the lock without the device's code. The second device has to be
    // closed by now, or this flock would fail.
    const int other = ::open(pty.path().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(first.open().condition, PrinterCondition::PermissionDenied);
    ::close(other);
}

TEST(PrinterCharDeviceTty, AWriteAfterTheOtherEndWentAwayFails) {
    Pty pty;
    PipeSignalService signalService;
    PrinterCharDevice printer(pty.path(), signalService, signalService.wakeFd());
    ASSERT_TRUE(printer.open().ok());
    // Closing the master hangs up the slave, so the next write gets an error from the kernel. That
    // is OtherFailure, unlike the Unavailable of a device that was not opened.
    pty.closeMaster();
    EXPECT_EQ(printer.writeByte('x').condition, PrinterCondition::OtherFailure);
}

TEST(PrinterCharDeviceNull, RefusesAWriteBeforeTheOpen) {
    PipeSignalService signalService;
    PrinterCharDevice printer("/dev/null", signalService, signalService.wakeFd());
    EXPECT_EQ(printer.writeByte('x').condition, PrinterCondition::Unavailable);
}

// ---------------------------------------------------------------------------
// A printer that takes no more bytes: signals are still served.

/// Fills the pty until the printer side would block, and drains the master
/// when a test has not finished within the bound, so that a fault shows as a
/// failure and never as a hang.
class StuckPrinter : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(printer.open().ok());
        // A descriptor of its own, so O_NONBLOCK affects the filler alone: it gets an error when
        // the pty is full, where a blocking write would hang the setup.
        const int filler = ::open(pty.path().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        ASSERT_GE(filler, 0);
        // Full means no room for a while: the kernel moves what it holds on to
        // the master's side in the background and may find room again.
        const std::string block(1024, 'f');
        for (bool full = false; !full;) {
            while (::write(filler, block.data(), block.size()) > 0) {
            }
            // A block of 1024 may be refused while a few bytes still fit, so the rest is filled
            // one byte at a time.
            while (::write(filler, "f", 1) == 1) {
            }
            pollfd room{filler, POLLOUT, 0};
            // Full means that no room appeared for 200 ms and that one more byte was refused as
            // well; otherwise the loop fills again.
            full = ::poll(&room, 1, 200) == 0 && ::write(filler, "f", 1) != 1;
        }
        ::close(filler);
        // Waits up to 10 seconds (twice kWaitMs) for TearDown. If that does not come, draining the
        // master makes room, so a blocked write can return and the test can fail in the ordinary
        // way.
        watchdog = std::thread([this] {
            std::unique_lock lock(mutex);
            if (!done.wait_for(lock, std::chrono::milliseconds(kWaitMs * 2),
                               [this] { return finished; })) {
                timedOut = true;
                pty.drain();
            }
        });
    }
    void TearDown() override {
        {
            // The flag is set under the mutex, so the watchdog cannot miss the notification
            // between testing the flag and going to sleep.
            const std::lock_guard lock(mutex);
            finished = true;
        }
        done.notify_all();
        // Not joinable when an ASSERT ended SetUp before the thread was started. The join also has
        // to come before timedOut is read, as the watchdog writes it.
        if (watchdog.joinable()) watchdog.join();
        EXPECT_FALSE(timedOut) << "the write blocked instead of serving the signal";
    }

    Pty pty;
    PipeSignalService signalService;
    // Must be declared after pty and signalService, since members are initialized in that order
    // and this one uses both. It is also destroyed before them.
    PrinterCharDevice printer{pty.path(), signalService, signalService.wakeFd()};
    std::thread watchdog;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool timedOut = false;
};

TEST_F(StuckPrinter, ServesASignalAndThenWritesWhenThePrinterTakesBytesAgain) {
    signalService.onServe = [this] { pty.drain(); };  // as if the printer came back meanwhile
    // The signal is already pending when the write starts. Serving it drains the master, which
    // makes the room the byte needs.
    signalService.raise();
    EXPECT_TRUE(printer.writeByte('x').ok());
    EXPECT_EQ(signalService.served(), 1);
}

// The byte is tried first; a signal that comes only while it waits for room
// wakes the wait.
TEST_F(StuckPrinter, ServesASignalThatComesWhileTheByteWaits) {
    signalService.onServe = [this] { pty.drain(); };
    std::thread signal([this] {
        // The delay gives writeByte time to find the pty full and start waiting before the signal
        // is raised.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        signalService.raise();
    });
    const PrinterResult result = printer.writeByte('x');
    // Joined before the checks, so that the thread is finished with the fixture's members whatever
    // the outcome.
    signal.join();
    EXPECT_TRUE(result.ok()) << result.reason;
    EXPECT_EQ(signalService.served(), 1);
}

TEST_F(StuckPrinter, LetsATerminationThrough) {
    signalService.onServe = [] { throw TerminationRequest{15, 143}; };
    signalService.raise();
    // The exception thrown while serving must leave writeByte as it is, not be turned into a
    // PrinterResult. The pty stays full here, so the write has no other way to end.
    EXPECT_THROW(printer.writeByte('x'), TerminationRequest);
}

// ---------------------------------------------------------------------------
// Paths that are no printer.

class NotADevice : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place with the name it chose.
        char pattern[] = "/tmp/kelvane-printer-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

TEST_F(NotADevice, IsUnavailableBeforeAnyByteIsSent) {
    const std::string file = dir + "/labels.prn";
    const std::string fifo = dir + "/printer.fifo";
    const std::string lonelyFifo = dir + "/nobody.fifo";
    { std::ofstream(file).flush(); }
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // With no reader, a blocking open for writing would wait forever, so this path also shows that
    // open() does not hang on a FIFO.
    ASSERT_EQ(::mkfifo(lonelyFifo.c_str(), 0600), 0);
    // The non-blocking open returns without waiting for a writer. With this reader present the
    // FIFO could be written to, so a stray byte would get through and be noticed below.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"missing path", dir + "/no-such-printer"},
        {"regular file", file},
        {"directory", dir},
        {"FIFO with a reader", fifo},
        {"FIFO without a reader", lonelyFifo},
        {"empty setting", ""},
    };
    PipeSignalService signalService;
    for (const auto& c : cases) {
        PrinterCharDevice printer(c.path, signalService, signalService.wakeFd());
        const PrinterResult result = printer.open();
        EXPECT_EQ(result.condition, PrinterCondition::Unavailable) << c.what;
        EXPECT_FALSE(result.reason.empty()) << c.what;
        // A refused open must leave the device closed, so that a later write does not reach the
        // path either.
        EXPECT_EQ(printer.writeByte('x').condition, PrinterCondition::Unavailable) << c.what;
    }
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    char byte = 0;
    // Without a writer the read gives 0, or -1 if there is nothing to read yet; 1 would mean that
    // a byte was sent.
    EXPECT_LE(::read(reader, &byte, 1), 0) << "the FIFO's reader got a byte";
    ::close(reader);
}

TEST(PrinterCharDeviceNull, OpensForEveryoneAndTakesBytes) {
    PipeSignalService signalService;
    PrinterCharDevice first("/dev/null", signalService, signalService.wakeFd());
    // Opened while the first device is still open, which is the situation that the lock refuses on
    // a tty.
    PrinterCharDevice second("/dev/null", signalService, signalService.wakeFd());
    ASSERT_TRUE(first.open().ok());
    EXPECT_TRUE(second.open().ok()) << "a shared sink is not locked";
    for (const char c : everyByte())
        EXPECT_TRUE(first.writeByte(static_cast<std::uint8_t>(c)).ok());
}

TEST(PrinterCharDevicePermission, AUserOutsideTheDevicesGroupIsDenied) {
    Pty pty;
    ASSERT_EQ(::chmod(pty.path().c_str(), 0600), 0);
    // Permission bits do not stop root, so the way to provoke a denial depends on who runs the
    // test.
    const bool root = ::geteuid() == 0;
    // The change of user cannot be undone, so it happens in a child, which reports through its
    // exit status. It leaves with _exit, so that the parent's test framework is not shut down a
    // second time from the copy.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: after setuid the process no longer has the right to change it.
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(77);
        // An ordinary user owns the pty and would pass with 0600, so all permissions are removed,
        // which denies the owner too.
        if (!root && ::chmod(pty.path().c_str(), 0) != 0) ::_exit(77);
        PipeSignalService signalService;
        PrinterCharDevice printer(pty.path(), signalService, signalService.wakeFd());
        const PrinterResult result = printer.open();
        if (result.condition != PrinterCondition::PermissionDenied) ::_exit(1);
        if (result.reason.find("group") == std::string::npos) ::_exit(2);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status, so this is checked before WEXITSTATUS is
    // used.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot act as another user here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not PermissionDenied, 2: the group was not named";
}

}  // namespace
}  // namespace kelvane
