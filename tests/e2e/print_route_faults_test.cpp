// The print route against a slow or hostile server: every exchange, the
// connect and each TLS handshake are bounded, a stop ends them at once however
// the server sends, a server far away is still reached, and the program
// offers no server a credential.

#include <arpa/inet.h>
#include <cups/ipp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/case_name.h"
#include "e2e/end_checks.h"
#include "e2e/ipp_fault_proxy.h"
#include "e2e/kelvane_run.h"
#include "e2e/keyboard_mode.h"
#include "e2e/label_bytes.h"
#include "e2e/menu_screen.h"
#include "e2e/print_run.h"
#include "e2e/print_server.h"
#include "e2e/private_network.h"
#include "e2e/prompts.h"
#include "e2e/pty_process.h"
#include "e2e/switching_relay.h"
#include "e2e/test_certificates.h"
#include "fakes/pipe_signal_service.h"
#include "platform/printer/printer_print_system.h"

namespace kelvane::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

/// The end that SIGTERM must bring, measured from the signal: far below any
/// bound of the print route.
constexpr milliseconds kEndsAtOnce{500};

/// `library` preloaded into the program, after what is preloaded already.
void preload(ProcessOptions& options, const std::string& library) {
    for (auto& [name, value] : options.environment) {
        if (name != "LD_PRELOAD") continue;
        value += ":" + library;
        return;
    }
    options.environment.emplace_back("LD_PRELOAD", library);
}

/// Connections of the program to `port` take `delay` to be made, as to a
/// server that far away.
void slowConnects(ProcessOptions& options, std::uint16_t port, milliseconds delay) {
    preload(options, KELVANE_SLOW_CONNECT);
    options.environment.emplace_back("KELVANE_SLOW_CONNECT",
                                     std::to_string(port) + ":" + std::to_string(delay.count()));
}

/// SIGTERM ends the program at once with 143 and gives the terminal back.
void expectSigtermEndsIt(PtyProcess& program, milliseconds moment) {
    const auto sent = Clock::now();
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitForExit(), ExitStatus::exited(143)) << "SIGTERM at " << moment.count();
    EXPECT_LT(Clock::now() - sent, kEndsAtOnce) << "SIGTERM at " << moment.count() << " ms";
    expectTerminalGivenBack(program);
}

/// `kelvane --check` on `printer`, its output to a pipe.
ProcessOptions checkOptions(const std::string& printer, std::vector<std::string> wrapper = {}) {
    ProcessOptions options = optionsFor(printer, nullptr, {"--check"});
    options.outputToPipe = true;
    options.arguments.insert(options.arguments.begin(), wrapper.begin(), wrapper.end());
    return options;
}

std::string firstLine(const std::string& out) { return out.substr(0, out.find('\n')); }

/// A private scheduler with the queue label1, reached through a fault proxy.
class RouteFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        server_ = std::make_unique<PrintServer>();
        if (!server_->started()) GTEST_SKIP() << server_->whyNotStarted();
        ASSERT_TRUE(server_->addQueue("label1", printer_.deviceUri()));
        proxy_ = std::make_unique<IppFaultProxy>(server_->port());
    }

    /// Keyboard mode on cups:label1 through the proxy, `count` labels asked.
    std::unique_ptr<PtyProcess> startThroughProxy(const std::string& count,
                                                  milliseconds connectDelay = milliseconds{0}) {
        ProcessOptions options = optionsFor("cups:label1", server_.get());
        options.environment.emplace_back("CUPS_SERVER", proxy_->server());
        if (connectDelay.count() > 0) slowConnects(options, proxy_->port(), connectDelay);
        auto program = startAtMenu(options);
        EXPECT_TRUE(enterKeyboardMode(*program, count));
        return program;
    }

    std::unique_ptr<PrintServer> server_;
    BackendListener printer_;
    std::unique_ptr<IppFaultProxy> proxy_;
};

struct HostileCase {
    const char* name;
    IppFaultProxy::Fault fault;
    HostileAnswer hostile;
    PrinterCondition condition;
    std::string reason;  ///< a part of the label's report
    /// The request's bound: a flood is refused for its size well before it.
    int boundSeconds = 1;
};

class AnswerToTheLabel : public RouteFaults, public ::testing::WithParamInterface<HostileCase> {};

// The print system device itself, with the request's bound shortened to a
// second (20 s for a flood, which a few MB end): whatever the server sends in answer to the label's
// Print-Job, the label fails within its bound, with the words for why, and the job that the server
// may have made is canceled.
TEST_P(AnswerToTheLabel, EndsWithinTheBoundAndLeavesNoJob) {
    const HostileCase& c = GetParam();
    printer_.stopReading();
    proxy_->setRule({IPP_OP_PRINT_JOB, c.fault, Timeout{0}, 0, c.hostile});
    const std::string setting = "ipp://" + proxy_->server() + "/printers/label1";
    PipeSignalService signalService;
    PrintSystemPrinter::Limits limits;
    limits.request = std::chrono::seconds(c.boundSeconds);
    PrintSystemPrinter printer(setting, signalService, signalService.wakeFd(), limits);
    ASSERT_TRUE(printer.open().ok());
    printer.beginLabel("ABC");
    for (const char byte : std::string_view("ABC")) {
        ASSERT_TRUE(printer.writeByte(static_cast<std::uint8_t>(byte)).ok());
    }
    const auto started = Clock::now();
    const PrinterResult result = printer.endLabel();
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(c.boundSeconds + 4));
    EXPECT_EQ(result.condition, c.condition) << result.reason;
    EXPECT_TRUE(contains(result.reason, setting + ": " + c.reason)) << result.reason;
    printer.close();
    EXPECT_EQ(jobsLeft(*server_, "label1"), 0u);
}

constexpr auto kHostile = IppFaultProxy::Fault::Hostile;
const std::string kNoAnswer = "no answer within 1 s while handing the label over";
const std::string kTooLarge = "an answer of more than 4 MB while handing the label over";

INSTANTIATE_TEST_SUITE_P(
    Servers, AnswerToTheLabel,
    ::testing::Values(HostileCase{"TrickledHeaders", kHostile, HostileAnswer::TrickleHeaders,
                                  PrinterCondition::NotReady, kNoAnswer},
                      HostileCase{"TrickledBody", kHostile, HostileAnswer::TrickleBody,
                                  PrinterCondition::NotReady, kNoAnswer},
                      HostileCase{"FloodOfHeaders", kHostile, HostileAnswer::FloodHeaders,
                                  PrinterCondition::OtherFailure, kTooLarge, 20},
                      HostileCase{"FloodOfChunks", kHostile, HostileAnswer::FloodChunks,
                                  PrinterCondition::OtherFailure, kTooLarge, 20},
                      HostileCase{"SplitSwitchToTls", kHostile, HostileAnswer::Split101,
                                  PrinterCondition::NotReady, kNoAnswer},
                      HostileCase{"SwitchToTlsAfterContinue", kHostile, HostileAnswer::Continue101,
                                  PrinterCondition::NotReady, kNoAnswer},
                      HostileCase{"AnswerWithAnotherRequestId", IppFaultProxy::Fault::ForeignId,
                                  HostileAnswer::TrickleHeaders, PrinterCondition::OtherFailure,
                                  "an answer to another request (request-id "}),
    caseName<HostileCase>);

class SigtermDuringTheAnswer : public RouteFaults,
                               public ::testing::WithParamInterface<HostileCase> {};

// The program itself: SIGTERM while the server trickles, floods or holds the
// TLS that it switched to ends the run at once, at every moment of it, and the
// label never became a job. (A flood of header lines is refused within a few
// milliseconds, at 256 KB: no moment to stop it in.)
TEST_P(SigtermDuringTheAnswer, EndsTheRunAtOnce) {
    const HostileCase& c = GetParam();
    proxy_->setRule({IPP_OP_PRINT_JOB, c.fault, Timeout{0}, 0, c.hostile});
    for (const milliseconds moment : {milliseconds{30}, milliseconds{300}, milliseconds{1200}}) {
        const std::size_t before = proxy_->requests(IPP_OP_PRINT_JOB);
        auto program = startThroughProxy("1");
        program->send("ABC\r");
        ASSERT_TRUE(proxy_->waitForRequests(IPP_OP_PRINT_JOB, before + 1));
        std::this_thread::sleep_for(moment);
        ASSERT_FALSE(program->exitWithin(Timeout{0}));
        expectSigtermEndsIt(*program, moment);
    }
    EXPECT_TRUE(server_->jobs("label1").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Servers, SigtermDuringTheAnswer,
    ::testing::Values(HostileCase{"TrickledHeaders", kHostile, HostileAnswer::TrickleHeaders,
                                  PrinterCondition::NotReady, ""},
                      HostileCase{"TrickledBody", kHostile, HostileAnswer::TrickleBody,
                                  PrinterCondition::NotReady, ""},
                      HostileCase{"FloodOfChunks", kHostile, HostileAnswer::FloodChunks,
                                  PrinterCondition::OtherFailure, ""},
                      HostileCase{"SplitSwitchToTls", kHostile, HostileAnswer::Split101,
                                  PrinterCondition::NotReady, ""},
                      HostileCase{"SwitchToTlsAfterContinue", kHostile, HostileAnswer::Continue101,
                                  PrinterCondition::NotReady, ""}),
    caseName<HostileCase>);

// A print server 150 ms away (every connect takes that long to be answered):
// the connect has its whole bound, so the label prints, and --check says ok.
TEST_F(RouteFaults, AServerFarAwayIsReached) {
    auto program = startThroughProxy("1", milliseconds{150});
    program->send("ABC\r");
    ASSERT_TRUE(program->waitForText(18, 25, kMenuPrompt)) << program->screen().dump();
    program->send("4\r");
    EXPECT_EQ(program->waitForExit(), ExitStatus::exited(0));
    ASSERT_EQ(printer_.waitForJobs(1).size(), 1u);
    EXPECT_EQ(printer_.jobs()[0], labelBytes("ABC", LabelPlace::FirstOfRun));

    ProcessOptions check = checkOptions("cups:label1");
    for (const auto& variable : server_->clientEnvironment()) check.environment.push_back(variable);
    check.environment.emplace_back("CUPS_SERVER", proxy_->server());
    slowConnects(check, proxy_->port(), milliseconds{150});
    PtyProcess checking(check);
    checking.waitForExit();
    EXPECT_TRUE(firstLine(checking.standardOutput()).starts_with("printer cups:label1: ok ("))
        << checking.standardOutput();
}

// A server that asks for authentication gets none: not the scheduler's local
// certificate, not the peer's credentials, no password; the label is refused.
TEST_F(RouteFaults, AServerThatAsksForAuthenticationGetsNone) {
    proxy_->setRule({IPP_OP_PRINT_JOB, IppFaultProxy::Fault::Unauthorized, Timeout{0}, 0, {}});
    auto program = startThroughProxy("1");
    program->send("ABC\r");
    expectReport(*program, "Permission denied", 70);
    EXPECT_EQ(proxy_->requests(IPP_OP_PRINT_JOB), 1u);
    EXPECT_FALSE(proxy_->authorizationSeen());
    EXPECT_TRUE(server_->jobs("label1").empty());
}

/// A TLS server that takes connections and never answers a handshake: a port
/// that listens and never accepts (the kernel makes the TCP connections).
struct HandshakeStaller {
    HandshakeStaller() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 8) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("the staller cannot listen");
        }
        port = ntohs(address.sin_port);
    }
    explicit HandshakeStaller(int listening) : fd(listening) {}
    ~HandshakeStaller() { ::close(fd); }
    HandshakeStaller(const HandshakeStaller&) = delete;
    HandshakeStaller& operator=(const HandshakeStaller&) = delete;
    int fd = -1;
    std::uint16_t port = 0;
};

/// --check against a handshake that is never answered: the connect's bound
/// (5 s) holds for the TCP connect and the handshake together, and SIGTERM
/// at each moment ends the check at once.
void expectHandshakeBounded(const ProcessOptions& options, const std::string& printer,
                            const std::vector<milliseconds>& moments) {
    {
        const auto started = Clock::now();
        PtyProcess program(options);
        EXPECT_EQ(program.waitForExit(Timeout{20000}), ExitStatus::exited(68));
        const auto took = Clock::now() - started;
        EXPECT_GT(took, std::chrono::milliseconds(4500));
        EXPECT_LT(took, std::chrono::milliseconds(8000));
        EXPECT_EQ(firstLine(program.standardOutput()),
                  "printer " + printer +
                      ": Device unavailable (no answer to the TLS handshake within 5 s)");
    }
    for (const milliseconds moment : moments) {
        PtyProcess program(options);
        std::this_thread::sleep_for(moment);
        const auto sent = Clock::now();
        program.signal(SIGTERM);
        EXPECT_EQ(program.waitForExit(), ExitStatus::exited(143)) << moment.count() << " ms";
        EXPECT_LT(Clock::now() - sent, kEndsAtOnce) << "SIGTERM at " << moment.count() << " ms";
    }
}

// ipps to a server 80 ms away that never answers the handshake: SIGTERM while
// the program connects, while libcups connects, and in the handshake.
TEST(HandshakeWatch, ASlowConnectAndAStalledHandshakeAreBoundedAndEndAtAStop) {
    HandshakeStaller staller;
    const std::string printer = "ipps://127.0.0.1:" + std::to_string(staller.port) + "/ipp/print";
    ProcessOptions options = checkOptions(printer);
    slowConnects(options, staller.port, milliseconds{80});
    expectHandshakeBounded(
        options, printer,
        {milliseconds{60}, milliseconds{100}, milliseconds{120}, milliseconds{140},
         milliseconds{160}, milliseconds{180}, milliseconds{400}, milliseconds{2000}});
}

// ipp:// to port 443, where libcups makes TLS by itself: in a network of the
// test's own, where an ordinary user may take that port.
TEST(HandshakeWatch, APlainAddressOnPort443IsBoundedAndEndsAtAStop) {
    PrivateNetwork network;
    if (!network.started()) GTEST_SKIP() << "no network of its own: " << network.whyNotStarted();
    const int listener = network.tcpListener(443);
    ASSERT_GE(listener, 0) << "port 443: " << std::strerror(errno);
    const HandshakeStaller staller(listener);
    const std::string printer = "ipp://127.0.0.1:443/ipp/print";
    expectHandshakeBounded(checkOptions(printer, network.enter()), printer,
                           {milliseconds{100}, milliseconds{500}, milliseconds{2000}});
}

// The printer's address is taken over during a run by a server whose
// certificate the site never trusted: the next label is refused as such (70),
// not reported as an I/O error.
TEST(RouteTrust, ACertificateRefusedDuringARunIsPermissionDenied) {
    TestCertificates certificates;
    const std::string trust = certificates.folder() + "/trust";
    ::mkdir(trust.c_str(), 0755);
    std::string pinned;
    std::vector<std::string> keys;
    for (const char* name : {"pinned", "stranger"}) {
        keys.push_back(certificates.folder() + "/" + name);
        ::mkdir(keys.back().c_str(), 0755);
        const std::string fingerprint = certificates.makeServer(
            keys.back(), "localhost", "localhost", {"DNS:localhost"}, false);
        ASSERT_FALSE(fingerprint.empty());
        if (pinned.empty()) pinned = fingerprint;
    }
    std::ofstream(trust + "/pinned") << pinned << '\n';
    BackendListener backend;
    IppPrinter trusted(backend, keys[0]);
    IppPrinter stranger(backend, keys[1]);
    if (!trusted.started() || !stranger.started()) GTEST_SKIP() << "ippeveprinter is not installed";
    const auto portOf = [](const std::string& uri) {
        const auto at = uri.rfind(':');
        return static_cast<std::uint16_t>(
            std::stoi(uri.substr(at + 1, uri.find('/', at) - at - 1)));
    };
    SwitchingRelay relay(portOf(trusted.uri(true)));
    ProcessOptions options =
        optionsFor("ipps://127.0.0.1:" + std::to_string(relay.port()) + "/ipp/print", nullptr);
    for (const auto& variable : trusted.clientEnvironment())
        options.environment.push_back(variable);
    options.environment.emplace_back("KELVANE_PRINTER_TRUST", trust);
    auto program = startAtMenu(options);
    ASSERT_TRUE(enterKeyboardMode(*program, "2"));
    ASSERT_TRUE(typeEntry(*program, "L01"));
    ASSERT_EQ(backend.waitForJobs(1).size(), 1u);
    relay.switchTo(portOf(stranger.uri(true)));
    program->send("L02\r");
    expectReport(*program, "Permission denied", 70);
    EXPECT_EQ(backend.jobs().size(), 1u);
}

}  // namespace
}  // namespace kelvane::e2e
