// A print server that turns a plain connection to TLS, in its answer or when
// asked to: SIGTERM ends the wait for its upgrade at once, and the session it
// starts meets the site's trust before anything is read over it.

#include <arpa/inet.h>
#include <cups/ipp.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/accept_until_stopped.h"
#include "e2e/case_name.h"
#include "e2e/end_checks.h"
#include "e2e/ipp_fault_proxy.h"
#include "e2e/journal_socket.h"
#include "e2e/kelvane_run.h"
#include "e2e/keyboard_mode.h"
#include "e2e/label_bytes.h"
#include "e2e/menu_screen.h"
#include "e2e/print_run.h"
#include "e2e/print_server.h"
#include "e2e/printer_listener.h"
#include "e2e/pty_process.h"
#include "e2e/scanner_feed.h"
#include "e2e/test_certificates.h"
#include "fakes/pipe_signal_service.h"
#include "platform/printer/printer_print_system.h"

namespace kelvane::e2e {
namespace {

/// A print server on 127.0.0.1 that turns to TLS on its plain port.
class ServerThatTurnsToTls {
  public:
    enum class Turn {
        /// Every POST is answered "426 Upgrade Required"; the client's upgrade
        /// request (OPTIONS with "Upgrade: TLS") is taken but never answered.
        UpgradeNeverAnswered,
        /// A POST is answered "101 Switching Protocols", unasked, and the
        /// connection is then relayed to the TLS server at `tlsPort`, or,
        /// without one, held with the handshake never answered.
        Switch,
    };
    explicit ServerThatTurnsToTls(Turn turn, std::uint16_t tlsPort = 0)
        : turn_(turn), tlsPort_(tlsPort) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("the upgrading server cannot listen");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ServerThatTurnsToTls() {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(stop_[1], &byte, 1);
        thread_.join();
        for (const int fd : held_) ::close(fd);
        ::close(listener_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    ServerThatTurnsToTls(const ServerThatTurnsToTls&) = delete;
    ServerThatTurnsToTls& operator=(const ServerThatTurnsToTls&) = delete;

    std::string uri() const { return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }
    /// Whether an upgrade request has come.
    bool upgradeAsked() const { return upgradeAsked_.load(); }

  private:
    void serve() {
        while (true) {
            const int connection = acceptUntilStopped(listener_, stop_[0]);
            if (connection < 0) return;
            held_.push_back(connection);
            // Each request's head; the program's probe connections send none.
            std::string head;
            char byte = 0;
            while (head.find("\r\n\r\n") == std::string::npos) {
                std::array<pollfd, 2> fds{{{connection, POLLIN, 0}, {stop_[0], POLLIN, 0}}};
                if (::poll(fds.data(), fds.size(), -1) < 0 || fds[1].revents != 0) return;
                if (::read(connection, &byte, 1) != 1) break;
                head += byte;
            }
            if (head.starts_with("OPTIONS")) upgradeAsked_ = true;
            if (!head.starts_with("POST")) continue;
            if (turn_ == Turn::UpgradeNeverAnswered) {
                send(connection,
                     "HTTP/1.1 426 Upgrade Required\r\nUpgrade: TLS/1.2\r\n"
                     "Connection: Upgrade\r\nContent-Length: 0\r\n\r\n");
                continue;
            }
            // The request's body is read; the relay ends with the client's
            // refusal, not with an answer.
            const std::string lengthField = "Content-Length: ";
            const auto at = head.find(lengthField);
            std::size_t body =
                at == std::string::npos ? 0 : std::stoul(head.substr(at + lengthField.size()));
            while (body > 0 && ::read(connection, &byte, 1) == 1) --body;
            send(connection,
                 "HTTP/1.1 101 Switching Protocols\r\nUpgrade: TLS/1.2\r\n"
                 "Connection: Upgrade\r\n\r\n");
            if (tlsPort_ != 0) relay(connection);
        }
    }
    static void send(int connection, std::string_view text) {
        [[maybe_unused]] const ssize_t sent =
            ::send(connection, text.data(), text.size(), MSG_NOSIGNAL);
    }
    /// Bytes both ways between `connection` and the TLS server, until one
    /// side closes or the server is stopped.
    void relay(int connection) {
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(tlsPort_);
        if (::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(server);
            return;
        }
        held_.push_back(server);
        std::array<char, 4096> buffer{};
        while (true) {
            std::array<pollfd, 3> fds{
                {{connection, POLLIN, 0}, {server, POLLIN, 0}, {stop_[0], POLLIN, 0}}};
            if (::poll(fds.data(), fds.size(), -1) < 0 || fds[2].revents != 0) return;
            for (const auto& [from, to] : {std::pair{0, 1}, std::pair{1, 0}}) {
                if (fds[static_cast<std::size_t>(from)].revents == 0) continue;
                const ssize_t got =
                    ::read(fds[static_cast<std::size_t>(from)].fd, buffer.data(), buffer.size());
                if (got <= 0) return;
                send(fds[static_cast<std::size_t>(to)].fd,
                     std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            }
        }
    }

    Turn turn_;
    std::uint16_t tlsPort_ = 0;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::vector<int> held_;
    std::atomic<bool> upgradeAsked_{false};
    std::thread thread_;
};

// The server turns the connection to TLS, asked for it (the program upgrades
// after a 426) or unasked (a 101 answer), and never answers: SIGTERM while
// the TLS handshake waits ends the run (143), not a report after libcups's
// own 10 s.
TEST(PrintSystemSignals, SigtermEndsAWaitForTheTlsUpgrade) {
    for (const auto turn :
         {ServerThatTurnsToTls::Turn::UpgradeNeverAnswered, ServerThatTurnsToTls::Turn::Switch}) {
        SCOPED_TRACE(static_cast<int>(turn));
        ServerThatTurnsToTls server(turn);
        auto program = startAtMenu(optionsFor(server.uri(), nullptr));
        ASSERT_TRUE(enterKeyboardMode(*program, "1"));
        program->send("ABC\r");
        ASSERT_FALSE(program->exitWithin(Timeout{1000}));
        if (turn == ServerThatTurnsToTls::Turn::UpgradeNeverAnswered) {
            ASSERT_TRUE(server.upgradeAsked());
        }
        expectSigtermEndsItAtOnce(*program);
    }
}

// A plain server that switches the connection to TLS in its answer, unasked,
// with a certificate the site never trusted: libcups makes that session by
// itself, and the program refuses it before it reads an answer over it.
TEST(PrintSystemTrust, ATlsSessionThatTheServerStartsInItsAnswerMeetsTheTrust) {
    TestCertificates certificates;
    const std::string keys = certificates.folder() + "/keys";
    const std::string trust = certificates.folder() + "/trust";
    ::mkdir(keys.c_str(), 0755);
    ::mkdir(trust.c_str(), 0755);
    ASSERT_FALSE(
        certificates.makeServer(keys, "localhost", "localhost", {"DNS:localhost"}, false).empty());
    BackendListener backend;
    IppPrinter tls(backend, keys);
    if (!tls.started()) GTEST_SKIP() << "ippeveprinter is not installed";
    const std::string tlsUri = tls.uri(true);
    const auto portAt = tlsUri.rfind(':');
    const auto port = static_cast<std::uint16_t>(
        std::stoi(tlsUri.substr(portAt + 1, tlsUri.find('/', portAt) - portAt - 1)));
    ServerThatTurnsToTls server(ServerThatTurnsToTls::Turn::Switch, port);
    ProcessOptions options = optionsFor(server.uri(), nullptr);
    for (const auto& variable : tls.clientEnvironment()) options.environment.push_back(variable);
    options.environment.emplace_back("KELVANE_PRINTER_TRUST", trust);
    auto program = startAtMenu(options);
    ASSERT_TRUE(enterKeyboardMode(*program, "1"));
    program->send("ABC\r");
    expectReport(*program, "Permission denied", 70);
    EXPECT_TRUE(backend.jobs().empty());
}

}  // namespace
}  // namespace kelvane::e2e
