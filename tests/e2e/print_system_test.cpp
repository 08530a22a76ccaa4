// Printing through the print system, against a CUPS scheduler and an IPP
// printer that the tests start on loopback: each label is one job whose bytes
// reach the printer behind the queue unchanged, and what the print system
// says about a queue or a job ends the program with the printer port's report.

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

std::string digits(std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out += static_cast<char>('0' + i % 10);
    return out;
}

/// Where the program reaches the printer behind the listener.
enum class Route { CupsQueue, IppToTheQueue, IppPrinter, IppsPrinter };

struct RouteCase {
    const char* name;
    Route route;
};

class LabelsAsJobs : public PrintSystem, public ::testing::WithParamInterface<RouteCase> {
  protected:
    /// The printer setting for the route; the queue or the IPP printer is made here.
    std::string setting() {
        switch (GetParam().route) {
            case Route::CupsQueue:
                EXPECT_TRUE(server_->addQueue("label1", printer_.deviceUri()));
                return "cups:label1";
            case Route::IppToTheQueue:
                EXPECT_TRUE(server_->addQueue("label1", printer_.deviceUri()));
                return server_->queueUri("label1");
            case Route::IppPrinter:
                ipp_ = std::make_unique<IppPrinter>(printer_);
                EXPECT_TRUE(ipp_->started());
                return ipp_->uri();
            case Route::IppsPrinter:
                ipp_ = std::make_unique<IppPrinter>(printer_, pinnedCertificate());
                EXPECT_TRUE(ipp_->started());
                return ipp_->uri(true);
        }
        return {};
    }
    bool throughTheQueue() const {
        return GetParam().route == Route::CupsQueue || GetParam().route == Route::IppToTheQueue;
    }
    ProcessOptions options(const std::string& printer) {
        ProcessOptions made = optionsFor(printer, throughTheQueue() ? server_.get() : nullptr);
        if (ipp_) {
            for (const auto& variable : ipp_->clientEnvironment())
                made.environment.push_back(variable);
        }
        if (certificates_) made.environment.emplace_back("KELVANE_PRINTER_TRUST", trust_);
        return made;
    }
    /// The folder of a self-signed certificate for the printer, as an IPP
    /// printer makes its own, which the site has pinned.
    std::string pinnedCertificate() {
        certificates_ = std::make_unique<TestCertificates>();
        const std::string keys = certificates_->folder() + "/keys";
        trust_ = certificates_->folder() + "/trust";
        ::mkdir(keys.c_str(), 0755);
        ::mkdir(trust_.c_str(), 0755);
        const std::string fingerprint =
            certificates_->makeServer(keys, "localhost", "localhost", {"DNS:localhost"}, false);
        EXPECT_FALSE(fingerprint.empty());
        std::ofstream(trust_ + "/pinned") << fingerprint << '\n';
        // The trust folder is read only when no one else may write it,
        // whatever the test's umask.
        ::chmod(trust_.c_str(), 0755);
        ::chmod((trust_ + "/pinned").c_str(), 0644);
        return keys;
    }

    std::unique_ptr<TestCertificates> certificates_;
    std::string trust_;
    std::unique_ptr<IppPrinter> ipp_;
};

// Typed ahead or one by one, each label is one job, byte for byte what a
// device file would get: the first at column 0, the later ones at column 4,
// so 60 bytes of data break only from the second label on.
TEST_P(LabelsAsJobs, EachLabelIsOneJobByteForByte) {
    const std::vector<std::string> data = {"4006381333931", digits(60), "", digits(60), "A}B\\C"};
    auto program = startAtMenu(options(setting()));
    ASSERT_TRUE(enterKeyboardMode(*program, std::to_string(data.size())));
    ASSERT_TRUE(typeEntry(*program, data[0]));
    ASSERT_TRUE(typeEntry(*program, data[1]));
    // The rest typed ahead in one go: the jobs still hold one label each.
    program->send(data[2] + "\r" + data[3] + "\r" + data[4] + "\r");
    ASSERT_TRUE(program->waitForText(18, 25, kMenuPrompt));
    program->send("4\r");
    EXPECT_EQ(program->waitForExit(), ExitStatus::exited(0));

    const std::vector<std::string> jobs = printer_.waitForJobs(data.size());
    ASSERT_EQ(jobs.size(), data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::string expected = i == 0 ? labelBytes(data[i], LabelPlace::FirstOfRun)
                                            : labelBytes(data[i], LabelPlace::Later);
        EXPECT_EQ(jobs[i], expected) << "label " << i;
    }
    if (throughTheQueue()) {
        ASSERT_TRUE(server_->waitForCompleted("label1", data.size()));
        const auto queued = server_->jobs("label1");
        ASSERT_EQ(queued.size(), data.size());
        EXPECT_EQ(queued[0].title, "4006381333931");
        EXPECT_EQ(queued[2].title, "(no data)");
        EXPECT_EQ(queued[4].title, "A}B\\x5CC");
        EXPECT_EQ(queued[0].user, userName());
    }
    expectTerminalGivenBack(*program);
}

INSTANTIATE_TEST_SUITE_P(Routes, LabelsAsJobs,
                         ::testing::Values(RouteCase{"CupsQueue", Route::CupsQueue},
                                           RouteCase{"IppToTheQueue", Route::IppToTheQueue},
                                           RouteCase{"IppPrinter", Route::IppPrinter},
                                           RouteCase{"IppsPrinter", Route::IppsPrinter}),
                         caseName<RouteCase>);

TEST_F(PrintSystem, ScannedLabelsAreOneJobEach) {
    ASSERT_TRUE(server_->addQueue("label1", printer_.deviceUri()));
    ScannerPty scanner;
    ProcessOptions options = scannerRunOptions(scanner.path(), "cups:label1");
    for (const auto& variable : server_->clientEnvironment())
        options.environment.push_back(variable);
    PtyProcess program(options);
    ASSERT_TRUE(program.waitForText(18, 25, kMenuPrompt));
    program.send("1\r");
    ASSERT_TRUE(program.waitForText(12, 25, "How Many Barcodes to Scan "));
    program.send("3\r");
    ASSERT_TRUE(program.waitForText(14, 30, "Scan Converter  1 "));
    scanner.scan("111\r222,333\r");
    ASSERT_TRUE(program.waitForText(9, 30, "    Main Menu"));
    program.send("4\r");
    EXPECT_EQ(program.waitForExit(), ExitStatus::exited(0));
    const std::vector<std::string> jobs = printer_.waitForJobs(3);
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0], labelBytes("111", LabelPlace::FirstOfRun));
    EXPECT_EQ(jobs[1], labelBytes("222", LabelPlace::Later));
    EXPECT_EQ(jobs[2], labelBytes("333", LabelPlace::Later));
    ASSERT_TRUE(server_->waitForCompleted("label1", 3));
    EXPECT_EQ(server_->jobs("label1").size(), 3u);
}

/// A queue that the print system will not print on, and the report that the
/// first label then gives.
struct RefusingCase {
    const char* name;
    /// Prepares the queue "label1" (none for a missing queue).
    void (*prepare)(PrintServer& server, const std::string& device);
    std::string message;
    int status;
};

void noQueue(PrintServer&, const std::string&) {}
void disabledQueue(PrintServer& server, const std::string& device) {
    ASSERT_TRUE(server.addQueue("label1", device));
    ASSERT_EQ(server.run({"cupsdisable", "label1"}), 0);
}
void rejectingQueue(PrintServer& server, const std::string& device) {
    ASSERT_TRUE(server.addQueue("label1", device));
    ASSERT_EQ(server.run({"cupsreject", "label1"}), 0);
}
// The queue's list of users who may not print names the program's user.
void deniedQueue(PrintServer& server, const std::string& device) {
    ASSERT_TRUE(server.addQueue("label1", device));
    ASSERT_EQ(server.run({"lpadmin", "-p", "label1", "-u", "deny:" + userName()}), 0);
}
template <const char* Reason>
void queueInState(PrintServer& server, const std::string&) {
    ASSERT_TRUE(server.addQueueInState("label1", Reason));
}

constexpr char kMediaEmpty[] = "media-empty-error";
constexpr char kMediaNeeded[] = "media-needed";
constexpr char kOffline[] = "offline-report";
constexpr char kTimedOut[] = "timed-out";
constexpr char kMediaJam[] = "media-jam-error";
constexpr char kDoorOpen[] = "door-open-warning";
constexpr char kTonerEmpty[] = "toner-empty-error";

class RefusingQueue : public PrintSystem, public ::testing::WithParamInterface<RefusingCase> {};

TEST_P(RefusingQueue, TheFirstLabelEndsTheProgramWithTheReport) {
    const RefusingCase& c = GetParam();
    c.prepare(*server_, printer_.deviceUri());
    if (HasFatalFailure()) return;
    const std::size_t jobsBefore = server_->jobs("label1").size();
    auto program = startAtMenu(optionsFor("cups:label1", server_.get()));
    ASSERT_TRUE(enterKeyboardMode(*program, "3"));
    program->send("ABC\r");
    expectReport(*program, c.message, c.status);
    // No job was made for the label, and nothing reached the printer.
    EXPECT_EQ(server_->jobs("label1").size(), jobsBefore);
    EXPECT_TRUE(printer_.jobs().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Queues, RefusingQueue,
    ::testing::Values(RefusingCase{"Missing", noQueue, "Device unavailable", 68},
                      RefusingCase{"Disabled", disabledQueue, "Device timeout", 24},
                      RefusingCase{"RejectingJobs", rejectingQueue, "Device timeout", 24},
                      RefusingCase{"PolicyDeniesTheUser", deniedQueue, "Permission denied", 70},
                      RefusingCase{"MediaEmpty", queueInState<kMediaEmpty>, "Out of paper", 27},
                      RefusingCase{"MediaNeeded", queueInState<kMediaNeeded>, "Out of paper", 27},
                      RefusingCase{"Offline", queueInState<kOffline>, "Device timeout", 24},
                      RefusingCase{"TimedOut", queueInState<kTimedOut>, "Device timeout", 24},
                      RefusingCase{"MediaJam", queueInState<kMediaJam>, "Device fault", 25},
                      RefusingCase{"DoorOpen", queueInState<kDoorOpen>, "Device fault", 25},
                      RefusingCase{"OtherError", queueInState<kTonerEmpty>, "Device fault", 25}),
    caseName<RefusingCase>);

// A queue that wants a password: the program never asks for one at the
// operator's terminal, and the refusal is "Permission denied".
TEST_F(PrintSystem, AQueueThatWantsAPasswordIsPermissionDenied) {
    ASSERT_TRUE(server_->addQueue("label1", printer_.deviceUri(),
                                  {"-o", "printer-op-policy=kelvane-password"}));
    auto program = startAtMenu(optionsFor(server_->queueUri("label1"), server_.get()));
    ASSERT_TRUE(enterKeyboardMode(*program, "1"));
    program->send("ABC\r");
    expectReport(*program, "Permission denied", 70);
    EXPECT_TRUE(server_->jobs("label1").empty());
    EXPECT_TRUE(printer_.jobs().empty());
}

TEST_F(PrintSystem, AServerThatRefusesTheConnectionIsUnavailable) {
    const std::string setting =
        "ipp://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/printers/x";
    auto program = startAtMenu(optionsFor(setting, nullptr));
    ASSERT_TRUE(enterKeyboardMode(*program, "1"));
    program->send("ABC\r");
    expectReport(*program, "Device unavailable", 68);
}

// The backend fails in the middle of the label: the scheduler aborts the
// job, and the program says so at the next label at the latest. (The socket
// backend itself does not fail a job when the printer drops the connection
// after taking bytes: it reconnects and sends the job again.)
TEST_F(PrintSystem, AJobThatTheServerAbortsIsADeviceIoError) {
    ASSERT_TRUE(server_->addQueue("label1", "kelvane-state:/fail",
                                  {"-o", "printer-error-policy=abort-job"}));
    auto program = startAtMenu(optionsFor("cups:label1", server_.get()));
    ASSERT_TRUE(enterKeyboardMode(*program, "5"));
    ASSERT_TRUE(typeEntry(*program, "L01"));
    program->send("L02\r");
    expectReport(*program, "Device I/O error", 57);
    const auto jobs = server_->jobs("label1");
    ASSERT_GE(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].state, IPP_JSTATE_ABORTED);
}

TEST_F(PrintSystem, TheSchedulerStoppedDuringARunIsADeviceIoError) {
    ASSERT_TRUE(server_->addQueue("label1", printer_.deviceUri()));
    auto program = startAtMenu(optionsFor("cups:label1", server_.get()));
    ASSERT_TRUE(enterKeyboardMode(*program, "5"));
    ASSERT_TRUE(typeEntry(*program, "L01"));
    ASSERT_EQ(printer_.waitForJobs(1).size(), 1u);
    server_->stop();
    program->send("L02\r");
    expectReport(*program, "Device I/O error", 57);
}

// The printer takes the first label's connection but no bytes: the job stays
// in the queue, the next label waits for it, and SIGTERM ends that wait.
TEST_F(PrintSystem, SigtermEndsTheWaitForAnEarlierJob) {
    ASSERT_TRUE(server_->addQueue("label1", printer_.deviceUri()));
    printer_.stopReading();
    auto program = startAtMenu(optionsFor("cups:label1", server_.get()));
    ASSERT_TRUE(enterKeyboardMode(*program, "5"));
    ASSERT_TRUE(typeEntry(*program, "L01"));
    ASSERT_TRUE(server_->waitForJobState("label1", IPP_JSTATE_PROCESSING));
    program->send("L02\r");
    ASSERT_TRUE(program->waitForText(kDataRow, 26, kDataPrompt + "L02"));
    ASSERT_FALSE(program->exitWithin(Timeout{300}));
    expectSigtermEndsItAtOnce(*program);
    // The second label never became a job.
    EXPECT_EQ(server_->jobs("label1").size(), 1u);
}

// A server that takes the connection and never answers: libcups waits for
// the answer (ipp://) or for the TLS handshake (ipps://), and SIGTERM still
// ends the program at once.
TEST(PrintSystemSignals, SigtermEndsAWaitForAnAnswer) {
    for (const std::string scheme : {"ipp", "ipps"}) {
        SCOPED_TRACE(scheme);
        PrinterListener silent;
        const std::string port = silent.setting().substr(silent.setting().rfind(':') + 1);
        auto program =
            startAtMenu(optionsFor(scheme + "://127.0.0.1:" + port + "/ipp/print", nullptr));
        ASSERT_TRUE(enterKeyboardMode(*program, "1"));
        program->send("ABC\r");
        ASSERT_TRUE(silent.accept());
        ASSERT_FALSE(program->exitWithin(Timeout{300}));
        expectSigtermEndsItAtOnce(*program);
    }
}

// An answer that does not come within the request's bound is the label's
// "no answer" (24): the print system device itself, with the bound shortened
// to a second. The request that was never answered leaves no job.
TEST_F(PrintSystem, AnAnswerThatNeverComesWithinTheBoundIsADeviceTimeout) {
    ASSERT_TRUE(server_->addQueue("label1", printer_.deviceUri()));
    {
        IppFaultProxy proxy(server_->port());
        proxy.setRule({IPP_OP_PRINT_JOB, IppFaultProxy::Fault::Hold, Timeout{5000}, 0});
        const std::string setting = "ipp://" + proxy.server() + "/printers/label1";
        PipeSignalService signalService;
        PrintSystemPrinter::Limits limits;
        limits.request = std::chrono::seconds(1);
        PrintSystemPrinter printer(setting, signalService, signalService.wakeFd(), limits);
        ASSERT_TRUE(printer.open().ok());
        printer.beginLabel("ABC");
        for (const char byte : std::string_view("ABC")) {
            ASSERT_TRUE(printer.writeByte(static_cast<std::uint8_t>(byte)).ok());
        }
        const auto started = std::chrono::steady_clock::now();
        const PrinterResult result = printer.endLabel();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
        EXPECT_EQ(result.condition, PrinterCondition::NotReady);
        EXPECT_EQ(result.reason, setting + ": no answer within 1 s while handing the label over");
        printer.close();
    }
    EXPECT_TRUE(server_->jobs("label1").empty());
    EXPECT_TRUE(printer_.jobs().empty());
}

// CUPS_SERVER and an ipp:// URI name the server by its IPv6 address in
// brackets, as lpstat takes them.
TEST_F(PrintSystem, AServerInBracketsIsAnIpv6Address) {
    std::unique_ptr<IppFaultProxy> proxy;
    try {
        proxy = std::make_unique<IppFaultProxy>(server_->port(), true);
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no IPv6 loopback: " << e.what();
    }
    ASSERT_TRUE(server_->addQueue("label1", printer_.deviceUri()));
    const std::string settings[] = {"cups:label1", "ipp://" + proxy->server() + "/printers/label1"};
    for (const std::string& setting : settings) {
        ProcessOptions options = optionsFor(setting, server_.get());
        options.environment.emplace_back("CUPS_SERVER", proxy->server());
        auto program = startAtMenu(options);
        ASSERT_TRUE(enterKeyboardMode(*program, "1"));
        program->send("ABC\r");
        ASSERT_TRUE(program->waitForText(18, 25, kMenuPrompt)) << setting << "\n"
                                                               << program->screen().dump();
        program->send("4\r");
        EXPECT_EQ(program->waitForExit(), ExitStatus::exited(0));
    }
    ASSERT_EQ(printer_.waitForJobs(2).size(), 2u);
    EXPECT_EQ(printer_.jobs()[1], labelBytes("ABC", LabelPlace::FirstOfRun));
}

/// `--check` on a print system printer: one line in the system's words.
struct CheckCase {
    const char* name;
    void (*prepare)(PrintServer& server, const std::string& device);
    std::string line;
    int status;
};

void plainQueue(PrintServer& server, const std::string& device) {
    ASSERT_TRUE(server.addQueue("label1", device));
}

class CheckPrintSystem : public PrintSystem, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckPrintSystem, PrintsTheQueuesStateInOneLine) {
    const CheckCase& c = GetParam();
    c.prepare(*server_, printer_.deviceUri());
    if (HasFatalFailure()) return;
    ProcessOptions options = optionsFor("cups:label1", server_.get(), {"--check"});
    options.outputToPipe = true;
    PtyProcess program(options);
    const ExitStatus status = program.waitForExit();
    const std::string& out = program.standardOutput();
    const std::string first = out.substr(0, out.find('\n'));
    EXPECT_EQ(first, c.line);
    // The scanner of the default options is /dev/null, which is no serial line.
    EXPECT_EQ(status, ExitStatus::exited(c.status == 0 ? 68 : c.status));
    EXPECT_TRUE(printer_.jobs().empty());
    EXPECT_TRUE(server_->jobs("label1").size() <= 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Queues, CheckPrintSystem,
    ::testing::Values(
        CheckCase{"Ready", plainQueue,
                  "printer cups:label1: ok (idle, accepting jobs, reasons: none, "
                  "application/vnd.cups-raw)",
                  0},
        CheckCase{"Missing", noQueue,
                  "printer cups:label1: Device unavailable (client-error-not-found (The printer "
                  "or class does not exist.) while looking for the queue)",
                  68},
        CheckCase{"Disabled", disabledQueue,
                  "printer cups:label1: Device timeout (stopped, accepting jobs, reasons: paused, "
                  "\"Paused\", application/vnd.cups-raw)",
                  24},
        CheckCase{"OutOfPaper", queueInState<kMediaEmpty>,
                  "printer cups:label1: Out of paper (idle, accepting jobs, reasons: "
                  "media-empty-error, application/vnd.cups-raw)",
                  27}),
    caseName<CheckCase>);

// A print server that cannot be reached is named with the system's words for
// why, as a socket:// printer's would be (libcups's own words for these say
// "Host is down" or "Connection timed out").
TEST(PrintSystemCheck, AnUnreachableServerIsNamedWithTheSystemsWords) {
    const std::string port = std::to_string(freeLoopbackPort());
    struct Case {
        std::string printer;
        std::string cupsServer;  ///< empty: the machine's own set-up
        std::string line;
    };
    const Case cases[] = {
        {"ipp://127.0.0.1:" + port + "/printers/label1", "",
         "printer ipp://127.0.0.1:" + port +
             "/printers/label1: Device unavailable (Connection "
             "refused)"},
        {"cups:label1", "127.0.0.1:" + port,
         "printer cups:label1: Device unavailable (print server 127.0.0.1:" + port +
             ": Connection refused)"},
        {"cups:label1", "/nonexistent/cups.sock",
         "printer cups:label1: Device unavailable (print server /nonexistent/cups.sock: No such "
         "file or directory)"},
    };
    for (const Case& c : cases) {
        ProcessOptions options = optionsFor(c.printer, nullptr, {"--check"});
        if (!c.cupsServer.empty()) options.environment.emplace_back("CUPS_SERVER", c.cupsServer);
        options.outputToPipe = true;
        PtyProcess program(options);
        EXPECT_EQ(program.waitForExit(), ExitStatus::exited(68)) << c.printer;
        const std::string& out = program.standardOutput();
        EXPECT_EQ(out.substr(0, out.find('\n')), c.line);
    }
}

}  // namespace
}  // namespace kelvane::e2e
