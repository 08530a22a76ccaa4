// Faults of the way to the print server: a proxy between the program and the
// scheduler drops, holds or answers one IPP operation itself, or its port
// stops taking connections. Each is the label's report, and no job of a
// failed label stays on the server.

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

constexpr std::string_view kLabelSentId = "cc2a0004c75346118e23edf20e10a51d";
constexpr std::string_view kJobEndedId = "c617caef54ca460ebf75a23dd24819de";
constexpr std::string_view kSignalEndId = "5a6f1c68346441ffa23c930eddab2d62";

std::string field(const JournalFields& entry, const std::string& name) {
    const auto found = entry.find(name);
    return found == entry.end() ? "(missing)" : found->second;
}

class PrintFaults : public PrintSystem {
  protected:
    void SetUp() override {
        PrintSystem::SetUp();
        if (IsSkipped()) return;
        if (!JournalSocket::available()) GTEST_SKIP() << "needs root and unshare for a journal";
        ASSERT_TRUE(server_->addQueue("label1", printer_.deviceUri()));
        proxy_ = std::make_unique<IppFaultProxy>(server_->port());
    }

    /// Keyboard mode on cups:label1 through the proxy, `count` labels asked.
    std::unique_ptr<PtyProcess> startThroughProxy(const std::string& count) {
        ProcessOptions options = optionsFor("cups:label1", server_.get());
        options.environment.emplace_back("CUPS_SERVER", proxy_->server());
        // The jobs' user is the test's, as the other station's: inside the
        // journal's namespace an ordinary user's uid is root's.
        options.environment.emplace_back("CUPS_USER", userName());
        journal_.wrap(options);
        auto program = startAtMenu(options);
        EXPECT_TRUE(enterKeyboardMode(*program, count));
        return program;
    }

    /// The journal's error entry of a run that ended with `status`.
    JournalFields errorEntry(int status) {
        EXPECT_TRUE(journal_.waitFor(
            [status](const auto& entries) {
                return std::any_of(entries.begin(), entries.end(), [status](const auto& entry) {
                    return field(entry, "KELVANE_ERROR") == std::to_string(status);
                });
            },
            "the error entry"))
            << journal_.describe();
        for (const JournalFields& entry : journal_.read()) {
            if (field(entry, "KELVANE_ERROR") == std::to_string(status)) return entry;
        }
        return {};
    }

    JournalSocket journal_;
    std::unique_ptr<IppFaultProxy> proxy_;
};

struct FaultCase {
    const char* name;
    int operation;
    IppFaultProxy::Fault fault;
    int status;  ///< the proxy's own answer, for Fault::Answer
    Timeout hold;
    int exitStatus;
    std::string message;  ///< the report; empty for a label that went through
    std::string reason;   ///< a part of KELVANE_REASON
};

class FaultOfOneOperation : public PrintFaults, public ::testing::WithParamInterface<FaultCase> {};

// One label; the fault meets the request that looks for the queue, the
// label's own Print-Job, or the wait for the label's job at the end of the
// mode. A label is "sent" only when the server said so; a failure names the
// printer and the server's or the system's words; no job stays behind.
TEST_P(FaultOfOneOperation, IsTheLabelsReportAndLeavesNoJob) {
    const FaultCase& c = GetParam();
    proxy_->setRule({c.operation, c.fault, c.hold, c.status});
    auto program = startThroughProxy("1");
    program->send("ABC\r");
    if (c.message.empty()) {
        ASSERT_TRUE(program->waitForText(18, 25, kMenuPrompt)) << program->screen().dump();
        program->send("4\r");
        EXPECT_EQ(program->waitForExit(), ExitStatus::exited(0));
        const JournalFields sent = journal_.waitForId(kLabelSentId);
        const JournalFields ended = journal_.waitForId(kJobEndedId);
        EXPECT_NE(field(sent, "KELVANE_JOB_ID"), "(missing)");
        EXPECT_EQ(field(ended, "KELVANE_JOB_ID"), field(sent, "KELVANE_JOB_ID"));
        EXPECT_EQ(field(ended, "KELVANE_JOB_STATE"), "completed");
        EXPECT_EQ(printer_.waitForJobs(1).size(), 1u);
    } else {
        expectReport(*program, c.message, c.exitStatus);
        const JournalFields error = errorEntry(c.exitStatus);
        EXPECT_EQ(field(error, "KELVANE_DEVICE"), "cups:label1");
        EXPECT_TRUE(contains(field(error, "KELVANE_REASON"), c.reason))
            << field(error, "KELVANE_REASON");
        const bool handedOver = c.operation == IPP_OP_GET_JOB_ATTRIBUTES;
        EXPECT_EQ(journal_.withId(kLabelSentId).size(), handedOver ? 1u : 0u)
            << journal_.describe();
    }
    EXPECT_EQ(jobsLeft(*server_, "label1"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultOfOneOperation,
    ::testing::Values(
        FaultCase{"QueueLookupDropped", IPP_OP_GET_PRINTER_ATTRIBUTES, IppFaultProxy::Fault::Drop,
                  0, Timeout{0}, 68, "Device unavailable", "while looking for the queue"},
        FaultCase{"PrintJobDropped", IPP_OP_PRINT_JOB, IppFaultProxy::Fault::Drop, 0, Timeout{0},
                  57, "Device I/O error", "while handing the label over"},
        FaultCase{"PrintJobServerError", IPP_OP_PRINT_JOB, IppFaultProxy::Fault::Answer,
                  IPP_STATUS_ERROR_INTERNAL, Timeout{0}, 57, "Device I/O error",
                  "server-error-internal-error while handing the label over"},
        FaultCase{"PrintJobNotAccepting", IPP_OP_PRINT_JOB, IppFaultProxy::Fault::Answer,
                  IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS, Timeout{0}, 24, "Device timeout",
                  "server-error-not-accepting-jobs"},
        FaultCase{"PrintJobHeldBriefly", IPP_OP_PRINT_JOB, IppFaultProxy::Fault::Hold, 0,
                  Timeout{1500}, 0, "", ""},
        FaultCase{"LastJobLookDropped", IPP_OP_GET_JOB_ATTRIBUTES, IppFaultProxy::Fault::Drop, 0,
                  Timeout{0}, 57, "Device I/O error", "while asking for job"},
        FaultCase{"LastJobLookRefused", IPP_OP_GET_JOB_ATTRIBUTES, IppFaultProxy::Fault::Answer,
                  IPP_STATUS_ERROR_SERVICE_UNAVAILABLE, Timeout{0}, 57, "Device I/O error",
                  "server-error-service-unavailable while asking for job"}),
    caseName<FaultCase>);

/// SIGTERM within a wait of the print route: 143 at once, the terminal back,
/// the end in the journal, and no label "sent".
void expectSigtermEnd(PtyProcess& program, JournalSocket& journal) {
    const auto sent = std::chrono::steady_clock::now();
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitForExit(), ExitStatus::exited(143));
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(500));
    expectTerminalGivenBack(program);
    EXPECT_EQ(field(journal.waitForId(kSignalEndId), "KELVANE_SIGNAL"), "SIGTERM");
}

// The label's Print-Job is held: SIGTERM ends the wait for its answer, and the
// request, never answered, leaves no job.
TEST_F(PrintFaults, SigtermDuringAHeldAnswerLeavesNoJob) {
    proxy_->setRule({IPP_OP_PRINT_JOB, IppFaultProxy::Fault::Hold, Timeout{10000}, 0});
    auto program = startThroughProxy("1");
    program->send("ABC\r");
    ASSERT_TRUE(proxy_->waitForRequests(IPP_OP_PRINT_JOB, 1));
    ASSERT_FALSE(program->exitWithin(Timeout{300}));
    expectSigtermEnd(*program, journal_);
    EXPECT_TRUE(journal_.withId(kLabelSentId).empty());
    EXPECT_TRUE(server_->jobs("label1").empty());
    EXPECT_TRUE(printer_.jobs().empty());
}

// The label's Print-Job reaches the server, but its answer is lost: the label
// is not "sent", and the job that the server made is found and canceled
// before it prints (the printer behind the queue takes no bytes meanwhile).
TEST_F(PrintFaults, AJobWhoseAnswerIsLostIsCanceled) {
    printer_.stopReading();
    proxy_->setRule({IPP_OP_PRINT_JOB, IppFaultProxy::Fault::LoseAnswer, Timeout{0}, 0});
    auto program = startThroughProxy("1");
    program->send("ABC\r");
    expectReport(*program, "Device I/O error", 57);
    EXPECT_TRUE(contains(field(errorEntry(57), "KELVANE_REASON"), "while handing the label over"));
    EXPECT_TRUE(journal_.withId(kLabelSentId).empty());
    const auto jobs = server_->jobs("label1");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].state, IPP_JSTATE_CANCELED);
}

// Another station, as the same user on the same queue, prints the same data
// while this one's answer is lost: only this program's own job is canceled,
// the other station's stays, though its name, user and queue are the same.
TEST_F(PrintFaults, AJobWhoseAnswerIsLostLeavesAnotherStationsJobOfTheSameName) {
    printer_.stopReading();
    const std::string document = ::testing::TempDir() + "kelvane-other-station.txt";
    std::ofstream(document) << "other station\n";
    ASSERT_EQ(server_->run({"lp", "-d", "label1", "-t", "ABC", document}), 0);
    ASSERT_TRUE(server_->waitForJobState("label1", IPP_JSTATE_PROCESSING));
    proxy_->setRule({IPP_OP_PRINT_JOB, IppFaultProxy::Fault::LoseAnswer, Timeout{0}, 0});
    auto program = startThroughProxy("1");
    program->send("ABC\r");
    expectReport(*program, "Device I/O error", 57);
    const auto jobs = server_->jobs("label1");
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].title, "ABC");
    EXPECT_EQ(jobs[1].title, "ABC");
    EXPECT_EQ(jobs[0].user, jobs[1].user);
    EXPECT_EQ(jobs[0].state, IPP_JSTATE_PROCESSING) << "the other station's job";
    EXPECT_EQ(jobs[1].state, IPP_JSTATE_CANCELED) << "this program's job";
    ::unlink(document.c_str());
}

// After the first label the proxy's port stops taking connections: the
// second label's connection waits, and SIGTERM ends that wait.
TEST_F(PrintFaults, SigtermDuringTheReconnectLeavesNoJob) {
    auto program = startThroughProxy("2");
    ASSERT_TRUE(typeEntry(*program, "L01"));
    ASSERT_TRUE(server_->waitForCompleted("label1", 1));
    proxy_->stopAccepting();
    program->send("L02\r");
    ASSERT_TRUE(program->waitForText(kDataRow, 26, kDataPrompt + "L02"));
    ASSERT_FALSE(program->exitWithin(Timeout{500}));
    expectSigtermEnd(*program, journal_);
    EXPECT_EQ(journal_.withId(kLabelSentId).size(), 1u);
    EXPECT_EQ(server_->jobs("label1").size(), 1u);
    EXPECT_EQ(jobsLeft(*server_, "label1"), 0u);
}

// The same port that stops taking connections, waited out: the program's
// connect bound ends the wait with the system's words.
TEST_F(PrintFaults, APortThatStopsAcceptingIsADeviceIoError) {
    auto program = startThroughProxy("2");
    ASSERT_TRUE(typeEntry(*program, "L01"));
    ASSERT_TRUE(server_->waitForCompleted("label1", 1));
    proxy_->stopAccepting();
    program->send("L02\r");
    expectReport(*program, "Device I/O error", 57);
    EXPECT_TRUE(contains(field(errorEntry(57), "KELVANE_REASON"),
                         "print server " + proxy_->server() + ": connection timed out"))
        << journal_.describe();
    EXPECT_EQ(server_->jobs("label1").size(), 1u);
}

// The last label's job fails: the mode does not return to the menu in
// silence; the report comes on the mode's screen, and the journal ties the
// label, its job's end and the error together by the job's id.
TEST_F(PrintSystem, TheLastLabelsFailedJobIsReportedBeforeTheMenu) {
    if (!JournalSocket::available()) GTEST_SKIP() << "needs root and unshare for a journal";
    ASSERT_TRUE(server_->addQueue("label1", "kelvane-state:/fail",
                                  {"-o", "printer-error-policy=abort-job"}));
    JournalSocket journal;
    ProcessOptions options = optionsFor("cups:label1", server_.get());
    journal.wrap(options);
    auto program = startAtMenu(options);
    ASSERT_TRUE(enterKeyboardMode(*program, "1"));
    program->send("L01\r");
    ASSERT_TRUE(program->waitForText(18, 1, kKeyWait)) << program->screen().dump();
    EXPECT_TRUE(program->screen().shows(12, 26, "How Many Barcodes To Print?  1"))
        << program->screen().dump();
    expectReport(*program, "Device I/O error", 57);
    const JournalFields sent = journal.waitForId(kLabelSentId);
    const JournalFields ended = journal.waitForId(kJobEndedId);
    const std::string jobId = field(sent, "KELVANE_JOB_ID");
    EXPECT_EQ(field(ended, "KELVANE_JOB_ID"), jobId);
    EXPECT_EQ(field(ended, "KELVANE_JOB_STATE"), "aborted");
    EXPECT_TRUE(contains(field(ended, "KELVANE_REASON"), "job aborted"));
    ASSERT_TRUE(journal.waitFor(
        [](const auto& entries) {
            return std::any_of(entries.begin(), entries.end(), [](const auto& entry) {
                return field(entry, "KELVANE_ERROR") == "57";
            });
        },
        "the error entry"));
    for (const JournalFields& entry : journal.read()) {
        if (field(entry, "KELVANE_ERROR") != "57") continue;
        EXPECT_EQ(field(entry, "KELVANE_DEVICE"), "cups:label1");
        EXPECT_TRUE(contains(field(entry, "KELVANE_REASON"), "job " + jobId + ": job aborted"))
            << field(entry, "KELVANE_REASON");
    }
}

}  // namespace
}  // namespace kelvane::e2e
