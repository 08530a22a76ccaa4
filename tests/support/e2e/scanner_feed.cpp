/*
 * Plays the scanner at the far end of the program's line, on a pty master or a loopback TCP
 * connection, and measures how much the program has read. Both classes send through writeAll,
 * which needs a non-blocking descriptor so that its deadline can end the wait. closeFd leaves -1
 * behind, which tells scan that the line is gone and lets the destructors run after unplug or
 * hangUp. A SerialServer must accept before it can scan.
 */
#include "e2e/scanner_feed.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "e2e/kelvane_run.h"
#include "e2e/system_calls.h"

namespace kelvane::e2e {
namespace {

using Clock = std::chrono::steady_clock;

/// Writes all of `bytes` to a non-blocking descriptor, waiting for room.
void writeAll(int fd, std::string_view bytes, Timeout timeout, const char* what) {
    const auto deadline = Clock::now() + timeout;
    // A write may take only part of the bytes, so the view shrinks by that much: 10 bytes with 4
    // accepted leave 6 for the next round.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) fail(what);
        pollfd room{fd, POLLOUT, 0};
        // Only 0, the deadline reached without room, ends the wait. A poll interrupted by a signal
        // returns -1, and the loop tries the write again.
        if (poll(&room, 1, millisecondsUntil(deadline)) == 0) {
            throw std::runtime_error(std::string(what) + ": the program does not take the bytes");
        }
    }
}

void setCloseOnExec(int fd) {
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) fail("fcntl");
}

void setNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) fail("fcntl");
}

}  // namespace

ScannerPty::ScannerPty() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) fail("openpty");
    setCloseOnExec(master_);
    setCloseOnExec(slave_);
    // O_NONBLOCK belongs to the open file description, so setting it on the master leaves the
    // slave side, which the program opens for itself, unchanged.
    setNonBlocking(master_);
    path_ = name;
}

ScannerPty::~ScannerPty() {
    closeFd(lockHolder_);
    closeFd(master_);
    closeFd(slave_);
}

void ScannerPty::scan(std::string_view bytes, Timeout timeout) {
    if (master_ < 0) throw std::logic_error("the scanner is unplugged");
    writeAll(master_, bytes, timeout, "write to the scanner line");
}

void ScannerPty::unplug() { closeFd(master_); }

bool ScannerPty::holdLock() {
    // A flock lock belongs to its open file description, hence a new open instead of slave_. The
    // descriptor stays open because closing it would drop the lock; LOCK_NB turns a line locked
    // elsewhere into false at once.
    lockHolder_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return lockHolder_ >= 0 && flock(lockHolder_, LOCK_EX | LOCK_NB) == 0;
}

std::optional<termios> ScannerPty::settings() const {
    termios now{};
    if (tcgetattr(slave_, &now) != 0) return std::nullopt;
    return now;
}

SerialServer::SerialServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one.
    address.sin_port = 0;
    if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        fail("bind");
    }
    if (listen(listener_, 1) != 0) fail("listen");
    socklen_t length = sizeof address;
    if (getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        fail("getsockname");
    }
    port_ = ntohs(address.sin_port);
}

SerialServer::~SerialServer() {
    closeFd(connection_);
    closeFd(listener_);
}

std::string SerialServer::setting() const { return "socket://127.0.0.1:" + std::to_string(port_); }

bool SerialServer::accept(Timeout timeout) {
    // The listener is blocking, so the poll is what bounds the wait. The program may connect
    // before this call: the connection then waits in the listen queue.
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0) return false;
    // The new socket does not inherit these flags from the listener, and writeAll relies on
    // SOCK_NONBLOCK.
    connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    return connection_ >= 0;
}

void SerialServer::scan(std::string_view bytes) {
    if (connection_ < 0) throw std::logic_error("no connection to send on");
    writeAll(connection_, bytes, kGenerousTimeout, "send to the program");
}

void SerialServer::hangUp() { closeFd(connection_); }

void SerialServer::stopListening() { closeFd(listener_); }

std::uint64_t bytesReadInBackground(pid_t program) {
    // Per-thread I/O accounting: rchar counts what each thread's reads returned.
    std::uint64_t total = 0;
    const std::string tasks = "/proc/" + std::to_string(program) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        // The main thread's id equals the process id, so this folder is left out.
        if (task.path().filename() == std::to_string(program)) continue;
        std::ifstream io(task.path() / "io");
        std::string name;
        std::uint64_t value = 0;
        while (io >> name >> value) {
            if (name == "rchar:") total += value;
        }
    }
    return total;
}

::testing::AssertionResult waitUntilReadInBackground(pid_t program, std::uint64_t since,
                                                     std::uint64_t count, Timeout timeout) {
    // No event tells that another process has read a tty, so look often.
    const auto deadline = Clock::now() + timeout;
    std::uint64_t read = 0;
    for (;;) {
        read = bytesReadInBackground(program) - since;
        // Tested before the deadline, so even a timeout of zero gets one look. With `since` 40 and
        // `count` 13, the total must reach 53.
        if (read >= count) return ::testing::AssertionSuccess();
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ::testing::AssertionFailure() << "the program's receiver read " << read << " of "
                                         << count << " bytes within " << timeout.count() << " ms";
}

ProcessOptions scannerRunOptions(const std::string& scanner, const std::string& printer) {
    ProcessOptions options = kelvaneOptions();
    auto& arguments = options.arguments;
    // Comparing `i + 1` keeps the value's index in range and copes with an empty list, where
    // size() - 1 would wrap. An option missing from the list is not added.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--scanner") arguments[i + 1] = scanner;
        if (arguments[i] == "--printer") arguments[i + 1] = printer;
    }
    return options;
}

}  // namespace kelvane::e2e
