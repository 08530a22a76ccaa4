/*
 * Tests the serial line that reaches its scanner through a TCP connection, using a real listener
 * on the loopback address. The line connects when opened, the test server accepts and sends bytes,
 * and a ScannerPort reads them back as fields. The remaining tests open a SerialSocket directly
 * and look at the result when the connection is refused, goes unanswered or has no usable port.
 * Waits for the other side have a time limit, so a failure does not hang the run.
 */
#include "platform/serial/serial_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "devices/program_end_requests.h"
#include "devices/receive_queue.h"
#include "devices/scanner_port.h"
#include "platform/serial/serial_factory.h"

namespace kelvane {
namespace {

constexpr auto kBound = std::chrono::seconds(10);

/// A network serial server on 127.0.0.1 that takes one connection.
class SerialServer {
  public:
    SerialServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port number stays 0, which lets the kernel pick a free one; getsockname then writes
        // the chosen number back into `address`.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no listener";
        }
        port_ = ntohs(address.sin_port);
    }
    ~SerialServer() {
        dropClient();
        stopListening();
    }
    // A copy would own the same descriptors and close them a second time.
    SerialServer(const SerialServer&) = delete;
    SerialServer& operator=(const SerialServer&) = delete;

    std::string setting() const { return "socket://127.0.0.1:" + std::to_string(port_); }

    /// Takes the connection the line made (bounded).
    void accept() {
        // Poll comes first because accept4 on this blocking socket would wait without limit if the
        // line never connected.
        pollfd fd{listener_, POLLIN, 0};
        ASSERT_EQ(::poll(&fd, 1, 10000), 1) << "no connection";
        client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(client_, 0);
    }
    void send(const std::string& bytes) const {
        // MSG_NOSIGNAL turns a write to a closed connection into an error result; otherwise
        // SIGPIPE could end the test program.
        ASSERT_EQ(::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    /// What the line sent before it closed the connection (bounded).
    std::string everythingReceived() const {
        // Collects until recv reports the end of the stream, so the line has to be closed before
        // this is called. The ten seconds apply to each wait, not to the whole.
        std::string all;
        char buffer[256];
        while (true) {
            pollfd fd{client_, POLLIN, 0};
            if (::poll(&fd, 1, 10000) != 1) {
                ADD_FAILURE() << "the line did not close the connection";
                return all;
            }
            const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
            if (n <= 0) return all;
            all.append(buffer, static_cast<std::size_t>(n));
        }
    }
    void dropClient() {
        if (client_ >= 0) ::close(client_);
        // The -1 makes a second call harmless, as when a test drops the client and the destructor
        // does so again.
        client_ = -1;
    }
    void stopListening() {
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
    }

  private:
    int listener_ = -1;
    int client_ = -1;
    std::uint16_t port_ = 0;
};

class NoWait : public BeforeWait {
  public:
    void beforeWait() override {}
};

constexpr std::string_view kScannerText = "COM1:2400, N, 8, 1, RS, CS, DS, CD";

class SerialSocketTest : public testing::Test {
  protected:
    /// One field through the scanner port, or the fatal error number as text.
    std::string readField() {
        // The read runs in its own thread so that the wait for it can be bounded.
        auto reader = std::async(std::launch::async, [&]() -> std::string {
            try {
                return port.readScannerField(1);
            } catch (const FatalError& error) {
                // Error numbers come back as text, so a test can compare a field and an error in
                // the same way.
                return "error " + std::to_string(error.number);
            }
        });
        if (reader.wait_for(kBound) != std::future_status::ready) {
            // The blocked read has to end before `reader` goes out of scope, because the future's
            // destructor waits for the thread.
            server.dropClient();  // ends the read with line gone
            reader.wait();
            ADD_FAILURE() << "no field within the bound";
            return {};
        }
        return reader.get();
    }

    SignalHub signals;
    SerialServer server;
    // The order of these members matters: the server must be listening before its setting can name
    // the port, and the line must exist before the scanner port refers to it. Destruction runs the
    // other way round.
    std::unique_ptr<SerialLine> line = makeSerialLine(server.setting(), signals);
    NoWait noWait;
    ScannerPort port{*line, signals, noWait};
};

TEST_F(SerialSocketTest, BytesFromTheServerArriveAsFieldsAndNothingIsSent) {
    port.openScanner(kScannerText, 1);
    // Accepting after the open works because the kernel completes the connection while it is still
    // in the listener's queue.
    server.accept();
    server.send("AB,CD\r\n");
    // The explicit length 3 keeps the NUL, which would otherwise end the string. The F is a
    // separate literal, since "\xFFF" would be read as one hex escape.
    server.send(std::string("E\0\xFF", 3) + "F\r");
    // The NUL sent between E and FF is missing from the expected field: it is dropped, while FF
    // comes through as data.
    for (const std::string expected : {"AB", "CD",
                                       "E\xFF"
                                       "F"}) {
        EXPECT_EQ(readField(), expected);
    }
    port.closeScanner(1);
    // The close above ends the stream, which lets this return; an empty result means the line sent
    // nothing.
    EXPECT_EQ(server.everythingReceived(), "");
}

TEST_F(SerialSocketTest, TheServerDroppingTheConnectionEndsTheReadAfterWhatItSent) {
    port.openScanner(kScannerText, 1);
    server.accept();
    server.send("LAST\r");
    // Closing right after sending puts the end of the stream behind LAST, so the field must be
    // read before the loss is reported.
    server.dropClient();
    EXPECT_EQ(readField(), "LAST");
    EXPECT_EQ(readField(), "error 57");
}

TEST(SerialSocketOpen, ARefusedConnectionIsUnavailable) {
    SignalHub signals;
    std::string setting;
    {
        SerialServer gone;
        // Keeps the address of a server that is about to go, which gives a port number where a
        // connection is refused.
        setting = gone.setting();
    }  // nothing listens there any more
    SerialSocket line(setting, signals);
    ReceiveQueue queue;
    const SerialResult result = line.open(LineSetup{}, queue);
    EXPECT_EQ(result.condition, SerialCondition::Unavailable);
    EXPECT_NE(result.reason.find("refused"), std::string::npos) << result.reason;
}

TEST(SerialSocketOpen, AServerThatDoesNotAnswerIsUnavailableAfterTheConnectTime) {
    // A listener whose queue is full drops further connection requests unanswered.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Takes the single place that a backlog of 0 leaves on Linux. It is never accepted, so the
    // line's own request gets no answer.
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), length), 0);

    SignalHub signals;
    // The third argument limits the connect to 300 milliseconds, which keeps the test short.
    SerialSocket line("socket://127.0.0.1:" + std::to_string(ntohs(address.sin_port)), signals,
                      std::chrono::milliseconds(300));
    ReceiveQueue queue;
    const SerialResult result = line.open(LineSetup{}, queue);
    EXPECT_EQ(result.condition, SerialCondition::Unavailable);
    EXPECT_NE(result.reason.find("timed out"), std::string::npos) << result.reason;
    ::close(filler);
    ::close(listener);
}

TEST(SerialSocketOpen, ASettingWithoutAPortIsUnavailable) {
    SignalHub signals;
    // No port, neither host nor port, and port 0 must each fail as a result, not as an exception.
    for (const char* setting : {"socket://127.0.0.1", "socket://", "socket://127.0.0.1:0"}) {
        SerialSocket line(setting, signals);
        ReceiveQueue queue;
        EXPECT_EQ(line.open(LineSetup{}, queue).condition, SerialCondition::Unavailable) << setting;
    }
}

}  // namespace
}  // namespace kelvane
