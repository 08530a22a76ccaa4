/*
 * Drives PrinterSocket over real TCP connections on the loopback interface. A test opens the
 * printer on a Listener's port, accepts the other end and, where delivery matters, compares what
 * was read there with what was written. One thread is enough, because the system completes a
 * connection in the listener's queue before accept() is called. The failure tests use settings
 * that cannot connect, a peer that resets, and a listener whose full queue keeps open() waiting
 * until its time limit or a termination ends it.
 */
#include "platform/printer/printer_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "fakes/pipe_signal_service.h"
#include "interfaces/termination_request.h"

namespace kelvane {
namespace {

constexpr int kWaitMs = 5000;  // generous: only a broken connection waits this long

/// A TCP listener on the loopback interface, on a port of the system's choice.
class Listener {
  public:
    // Nothing is thrown when a step fails; ok() tells it, so a test must ask ok() before it uses
    // port().
    explicit Listener(int family = AF_INET, int backlog = 8) {
        fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Large enough for either family, and zeroed, so the port asked for is 0 and the system
        // picks a free one.
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&address);
            in->sin_family = AF_INET;
            in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof(sockaddr_in);
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
            in6->sin6_family = AF_INET6;
            in6->sin6_addr = in6addr_loopback;
            length = sizeof(sockaddr_in6);
        }
        // The steps stop at the first failure. getsockname() must come last: it overwrites the
        // address with the bound one, the only source of the chosen port, which is in network
        // order.
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
              ::listen(fd_, backlog) == 0 &&
              ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        if (ok_) {
            port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                            : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
        }
    }
    ~Listener() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool ok() const { return ok_; }
    std::uint16_t port() const { return port_; }
    void close() {
        ::close(fd_);
        fd_ = -1;
    }

    /// The next connection, or -1 when none came within the bound.
    int accept() const {
        pollfd p{fd_, POLLIN, 0};
        // Zero is a time-out and a negative result an error; both give -1. A descriptor returned
        // is the caller's to close.
        if (::poll(&p, 1, kWaitMs) != 1) return -1;
        return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }

  private:
    int fd_ = -1;
    bool ok_ = false;
    std::uint16_t port_ = 0;
};

/// Everything the peer sends until it closes, or until nothing came within the bound.
std::string readAll(int fd) {
    std::string got;
    while (true) {
        pollfd p{fd, POLLIN, 0};
        // Marks the test as failed but does not leave it: the bytes got so far still go back to
        // the caller for comparison.
        if (::poll(&p, 1, kWaitMs) != 1) {
            ADD_FAILURE() << "the printer's end did not close";
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Zero is the end of the stream. A read error ends the loop in the same way, so the
        // caller's comparison has to show missing bytes.
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

std::string settingFor(const char* host, std::uint16_t port) {
    // The host goes in as it stands, so an IPv6 address would have to come with its brackets.
    return std::string("socket://") + host + ":" + std::to_string(port);
}

TEST(PrinterSocket, DeliversEveryByteUnchangedAndAddsNothingAtClose) {
    Listener listener;
    ASSERT_TRUE(listener.ok());
    PipeSignalService signalService;
    PrinterSocket printer(settingFor("127.0.0.1", listener.port()), signalService,
                          signalService.wakeFd());
    ASSERT_TRUE(printer.open().ok());
    const int peer = listener.accept();
    ASSERT_GE(peer, 0);

    // A 7-byte sequence followed by each of the 256 byte values, 263 bytes in all. Zero, CR, LF
    // and bytes above 127 are among them, so a translation of line ends or a stop at a zero byte
    // would show.
    std::string bytes = "\x1bQ066\r\n";
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    for (const char c : bytes) ASSERT_TRUE(printer.writeByte(static_cast<std::uint8_t>(c)).ok());
    printer.close();
    // A second close must be harmless, and the comparison below would show any byte that either
    // close added.
    printer.close();
    EXPECT_EQ(readAll(peer), bytes);
    ::close(peer);
}

TEST(PrinterSocket, ReachesAnIpv6Printer) {
    Listener listener(AF_INET6);
    // Some systems and containers have no IPv6 loopback address; that is no fault of the printer's
    // code, so the test is skipped there.
    if (!listener.ok()) GTEST_SKIP() << "no IPv6 loopback here";
    PipeSignalService signalService;
    PrinterSocket printer("socket://[::1]:" + std::to_string(listener.port()), signalService,
                          signalService.wakeFd());
    ASSERT_TRUE(printer.open().ok());
    const int peer = listener.accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(printer.writeByte('L').ok());
    printer.close();
    EXPECT_EQ(readAll(peer), "L");
    ::close(peer);
}

TEST(PrinterSocket, IsUnavailableWhenItCannotConnect) {
    std::uint16_t closedPort = 0;
    {
        // The listener lives only in this block. Its port was free a moment ago and has no
        // listener afterwards, so a connection to it is refused.
        Listener gone;
        ASSERT_TRUE(gone.ok());
        closedPort = gone.port();
    }
    // Apart from the refused port, these settings fail by their form. 65536 is one more than the
    // largest port, 65535.
    const struct {
        const char* what;
        std::string setting;
    } cases[] = {
        {"refused", settingFor("127.0.0.1", closedPort)},
        {"no host", "socket://"},
        {"port 0", "socket://127.0.0.1:0"},
        {"port too large", "socket://127.0.0.1:65536"},
        {"unclosed bracket", "socket://[::1:9100"},
        {"not a number", "socket://127.0.0.1:lp"},
    };
    PipeSignalService signalService;
    for (const auto& c : cases) {
        PrinterSocket printer(c.setting, signalService, signalService.wakeFd());
        const PrinterResult result = printer.open();
        EXPECT_EQ(result.condition, PrinterCondition::Unavailable) << c.what;
        // The reason must quote the setting whole, so that a user can see which one failed.
        EXPECT_NE(result.reason.find(c.setting), std::string::npos) << c.what;
        // A write after a failed open reports the same condition again.
        EXPECT_EQ(printer.writeByte('x').condition, PrinterCondition::Unavailable) << c.what;
    }
}

TEST(PrinterSocket, ADroppedConnectionIsAnIoErrorNotASignal) {
    Listener listener;
    ASSERT_TRUE(listener.ok());
    PipeSignalService signalService;
    PrinterSocket printer(settingFor("127.0.0.1", listener.port()), signalService,
                          signalService.wakeFd());
    ASSERT_TRUE(printer.open().ok());
    const int peer = listener.accept();
    ASSERT_GE(peer, 0);
    // Lingering switched on with a time of 0 makes close() send a reset instead of an orderly end.
    // Writing to such a connection can raise SIGPIPE, whose default action would end the whole
    // test program.
    const linger reset{1, 0};  // the printer drops the connection at once
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(peer);

    // The first bytes may still be taken by the system; the failure shows soon.
    PrinterResult result;
    // Stops at the first failure. If none came within a million bytes, the result would still be
    // ok and the check below would fail.
    for (int sent = 0; sent < 1'000'000 && result.ok(); ++sent) result = printer.writeByte('x');
    EXPECT_EQ(result.condition, PrinterCondition::OtherFailure) << result.reason;
}

/// A listener whose queue is full leaves a new connection unanswered.
class UnansweredConnect : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(listener.ok());
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(listener.port());
        // More connections than a queue of length 0 takes. The sockets do not block, so connect()
        // returns at once, and its result is not looked at because an unfinished connection is
        // expected here.
        for (int i = 0; i < 4; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            // Kept open until TearDown, since the waiting connections are what fills the queue.
            fillers.push_back(fd);
        }
    }
    void TearDown() override {
        for (const int fd : fillers) ::close(fd);
    }

    // Nothing accepts from this listener, so its queue stays full while a test runs.
    Listener listener{AF_INET, 0};
    std::vector<int> fillers;
    PipeSignalService signalService;
};

TEST_F(UnansweredConnect, GivesUpAfterTheConnectTime) {
    // A short limit, so the test waits 200 ms and not the printer's default time.
    PrinterSocket printer(settingFor("127.0.0.1", listener.port()), signalService,
                          signalService.wakeFd(), std::chrono::milliseconds(200));
    const PrinterResult result = printer.open();
    EXPECT_EQ(result.condition, PrinterCondition::Unavailable);
    EXPECT_NE(result.reason.find("no answer"), std::string::npos) << result.reason;
}

TEST_F(UnansweredConnect, LetsATerminationThrough) {
    PrinterSocket printer(settingFor("127.0.0.1", listener.port()), signalService,
                          signalService.wakeFd(), std::chrono::milliseconds(kWaitMs));
    // The termination is raised before open(), so it is already pending when the connection is
    // waited for. The exception must leave open() unchanged; if the wait ran to its 5000 ms
    // instead, open() would return a result and the check would fail.
    signalService.onServe = [] { throw TerminationRequest{1, 129}; };
    signalService.raise();
    EXPECT_THROW(printer.open(), TerminationRequest);
}

}  // namespace
}  // namespace kelvane
