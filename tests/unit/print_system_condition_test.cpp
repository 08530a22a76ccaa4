/*
 * Feeds recorded printer states, job states and IPP status codes to the functions that sort them
 * into a PrinterCondition, and checks the words given as the reason. No scheduler is involved:
 * states are written out as values, and one response is built in memory, read into a
 * DestinationState and then judged like the others. The last test checks how label data becomes a
 * job name that is printable and bounded in length.
 */
#include "platform/printer/print_system_condition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/printer/job_name.h"

namespace kelvane {
namespace {

// One row of the table: `what` is printed when the row fails, since the state itself would not be
// readable there.
struct StateCase {
    const char* what;
    DestinationState state;
    PrinterCondition expected;
};

// An idle printer that accepts jobs and has no message, so that the reasons alone decide the
// condition.
DestinationState idleWith(std::vector<std::string> reasons) {
    return DestinationState{IPP_PSTATE_IDLE, std::move(reasons), true, {}};
}

// The states that a test scheduler cannot hold for real are here, recorded:
// connecting-to-device without a job, reasons in their other severities, and
// several at once.
TEST(DestinationCondition, SortsTheStateIntoThePrintersConditions) {
    // The rows fix an order of precedence. Missing paper wins over everything, even an unknown
    // state; offline wins over a jam; a jam wins over a plain stop. A severity suffix does not
    // change a known reason such as media-empty or door-open. For a reason not known by name the
    // suffix decides: "marker-supply-empty-error" is a Fault, while "toner-low-warning" is Ok.
    // connecting-to-device counts against the printer while it is idle, but is normal during a
    // job. The IPP states run from 3 (idle) to 5 (stopped), so 0, 6 and 2147483647 lie outside.
    const StateCase cases[] = {
        {"idle", idleWith({}), PrinterCondition::Ok},
        {"processing a job", {IPP_PSTATE_PROCESSING, {}, true, {}}, PrinterCondition::Ok},
        {"media-empty", idleWith({"media-empty"}), PrinterCondition::OutOfPaper},
        {"media-empty-warning", idleWith({"media-empty-warning"}), PrinterCondition::OutOfPaper},
        {"media-needed-error", idleWith({"media-needed-error"}), PrinterCondition::OutOfPaper},
        {"offline", idleWith({"offline"}), PrinterCondition::NotReady},
        {"offline-report while printing",
         {IPP_PSTATE_PROCESSING, {"offline-report"}, true, {}},
         PrinterCondition::NotReady},
        {"timed-out-error", idleWith({"timed-out-error"}), PrinterCondition::NotReady},
        {"connecting-to-device while idle", idleWith({"connecting-to-device"}),
         PrinterCondition::NotReady},
        {"connecting-to-device for a job",
         {IPP_PSTATE_PROCESSING, {"connecting-to-device"}, true, {}},
         PrinterCondition::Ok},
        {"stopped", {IPP_PSTATE_STOPPED, {"paused"}, true, {}}, PrinterCondition::NotReady},
        {"stopped without a reason",
         {IPP_PSTATE_STOPPED, {}, true, {}},
         PrinterCondition::NotReady},
        {"not accepting jobs", {IPP_PSTATE_IDLE, {}, false, {}}, PrinterCondition::NotReady},
        {"media-jam", idleWith({"media-jam"}), PrinterCondition::Fault},
        {"door-open-report", idleWith({"door-open-report"}), PrinterCondition::Fault},
        {"another -error", idleWith({"marker-supply-empty-error"}), PrinterCondition::Fault},
        {"another -warning", idleWith({"toner-low-warning"}), PrinterCondition::Ok},
        {"the scheduler's own", idleWith({"cups-waiting-for-job-completed"}), PrinterCondition::Ok},
        {"a bare suffix", idleWith({"-error"}), PrinterCondition::Ok},
        // The operator's first thing to do wins: paper before a jam or a stop.
        {"jam and no paper", idleWith({"media-jam-error", "media-empty-error"}),
         PrinterCondition::OutOfPaper},
        {"offline and jammed", idleWith({"media-jam-error", "offline-report"}),
         PrinterCondition::NotReady},
        {"stopped by a jam",
         {IPP_PSTATE_STOPPED, {"media-jam-error"}, true, {}},
         PrinterCondition::Fault},
        // A state no printer has says nothing of whether it can print.
        {"an unknown state", {2147483647, {}, true, {}}, PrinterCondition::NotReady},
        {"a state below idle", {0, {}, true, {}}, PrinterCondition::NotReady},
        {"an unknown state out of paper",
         {6, {"media-empty"}, true, {}},
         PrinterCondition::OutOfPaper},
    };
    for (const StateCase& c : cases) {
        EXPECT_EQ(conditionOfDestination(c.state).condition, c.expected) << c.what;
    }
}

TEST(DestinationCondition, ReportsTheSystemsWords) {
    // The parts have a fixed order: state, whether jobs are accepted, the reasons joined by commas
    // without blanks, then the message in quotes.
    const PrinterResult result = conditionOfDestination(
        {IPP_PSTATE_STOPPED, {"paused", "media-jam-error"}, false, "Jammed at the cutter"});
    EXPECT_EQ(result.reason,
              "stopped, not accepting jobs, reasons: paused,media-jam-error, "
              "\"Jammed at the cutter\"");
    // Without a message the quoted part and its comma are left out, and an empty list of reasons
    // is written as "none".
    EXPECT_EQ(conditionOfDestination(idleWith({})).reason, "idle, accepting jobs, reasons: none");
}

TEST(JobCondition, AnAbortedOrCanceledJobIsAnIoError) {
    struct Case {
        int state;
        std::vector<std::string> reasons;
        PrinterCondition expected;
    };
    // Held is the one state here whose reason changes the outcome: a job that waits for its time
    // is Ok, while one that waits for authentication is PermissionDenied, because it will not
    // print until someone supplies credentials.
    const Case cases[] = {
        {IPP_JSTATE_PENDING, {}, PrinterCondition::Ok},
        {IPP_JSTATE_PROCESSING, {"job-printing"}, PrinterCondition::Ok},
        {IPP_JSTATE_COMPLETED, {"job-completed-successfully"}, PrinterCondition::Ok},
        {IPP_JSTATE_HELD, {"job-hold-until-specified"}, PrinterCondition::Ok},
        {IPP_JSTATE_HELD, {"cups-held-for-authentication"}, PrinterCondition::PermissionDenied},
        {IPP_JSTATE_ABORTED, {"aborted-by-system"}, PrinterCondition::OtherFailure},
        {IPP_JSTATE_CANCELED, {"job-canceled-by-user"}, PrinterCondition::OtherFailure},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(conditionOfJob({c.state, c.reasons, {}}).condition, c.expected) << c.state;
    }
    // Built like the reason of a destination, but without the part on accepting jobs.
    EXPECT_EQ(conditionOfJob({IPP_JSTATE_ABORTED, {"aborted-by-system"}, "Backend failed"}).reason,
              "job aborted, reasons: aborted-by-system, \"Backend failed\"");
}

TEST(IppStatusCondition, SortsRefusedRequests) {
    EXPECT_EQ(conditionOfIppStatus(IPP_STATUS_OK), PrinterCondition::Ok);
    // A success status with a remark is still a success, so comparing with IPP_STATUS_OK alone
    // would not be enough.
    EXPECT_EQ(conditionOfIppStatus(IPP_STATUS_OK_CONFLICTING), PrinterCondition::Ok);
    EXPECT_EQ(conditionOfIppStatus(IPP_STATUS_ERROR_NOT_FOUND), PrinterCondition::Unavailable);
    EXPECT_EQ(conditionOfIppStatus(IPP_STATUS_ERROR_GONE), PrinterCondition::Unavailable);
    // Refusals for want of rights share one condition, whether the server forbids the request,
    // asks for credentials or the authentication was canceled.
    for (const ipp_status_t denied :
         {IPP_STATUS_ERROR_FORBIDDEN, IPP_STATUS_ERROR_NOT_AUTHENTICATED,
          IPP_STATUS_ERROR_NOT_AUTHORIZED, IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED}) {
        EXPECT_EQ(conditionOfIppStatus(denied), PrinterCondition::PermissionDenied) << denied;
    }
    EXPECT_EQ(conditionOfIppStatus(IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS),
              PrinterCondition::NotReady);
    EXPECT_EQ(conditionOfIppStatus(IPP_STATUS_ERROR_INTERNAL), PrinterCondition::OtherFailure);
    // Although its name suggests a passing state, this one is not sorted with NOT_ACCEPTING_JOBS
    // into NotReady.
    EXPECT_EQ(conditionOfIppStatus(IPP_STATUS_ERROR_SERVICE_UNAVAILABLE),
              PrinterCondition::OtherFailure);
}

// A server may send a status that has no name: it is an I/O error, shown as
// its number.
TEST(IppStatusCondition, AnUnnamedStatusIsShownAsItsNumber) {
    EXPECT_EQ(ippStatusWords(IPP_STATUS_ERROR_NOT_FOUND), "client-error-not-found");
    // The number is written as four capital hexadecimal digits after "0x".
    EXPECT_EQ(ippStatusWords(0xB20B), "status 0xB20B");
    EXPECT_EQ(conditionOfIppStatus(0xB20B), PrinterCondition::OtherFailure);
    // 0x04FF lies in the range of client errors, next to codes that have conditions of their own,
    // so the range must not decide.
    EXPECT_EQ(conditionOfIppStatus(0x04FF), PrinterCondition::OtherFailure);
}

// The attributes as a server sends them, read into the state.
TEST(DestinationCondition, ReadsARecordedResponse) {
    // ippNew gives a message that the test owns and must release with ippDelete.
    ipp_t* response = ippNew();
    ippAddInteger(response, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_STOPPED);
    const char* reasons[] = {"paused", "media-empty-error"};
    ippAddStrings(response, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-state-reasons", 2, nullptr,
                  reasons);
    // Zero is false here: the printer is not accepting jobs.
    ippAddBoolean(response, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 0);
    ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-state-message", nullptr,
                 "Load labels");
    const DestinationState state = readDestinationState(response);
    // The response is freed before the checks, so the state must hold its own copies of the
    // reasons and the message, not pointers into the response.
    ippDelete(response);
    EXPECT_EQ(state.state, IPP_PSTATE_STOPPED);
    EXPECT_EQ(state.reasons, (std::vector<std::string>{"paused", "media-empty-error"}));
    EXPECT_FALSE(state.acceptingJobs);
    EXPECT_EQ(state.message, "Load labels");
    // Stopped, paused and not accepting jobs would each give NotReady; the empty media wins over
    // them.
    EXPECT_EQ(conditionOfDestination(state).condition, PrinterCondition::OutOfPaper);

    // Attributes of the wrong type are left out, not misread.
    ipp_t* odd = ippNew();
    // A keyword where an enum belongs, and an integer where keywords belong. Reading either
    // without a look at its tag would give a meaningless value.
    ippAddString(odd, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-state", nullptr, "stopped");
    ippAddInteger(odd, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "printer-state-reasons", 5);
    const DestinationState defaults = readDestinationState(odd);
    ippDelete(odd);
    // The fallback is idle with no reasons, even though the ignored keyword reads "stopped".
    EXPECT_EQ(defaults.state, IPP_PSTATE_IDLE);
    EXPECT_TRUE(defaults.reasons.empty());
}

TEST(JobName, IsTheDataShortenedAndPrintable) {
    EXPECT_EQ(jobNameFor("4006381333931"), "4006381333931");
    EXPECT_EQ(jobNameFor(""), "(no data)");
    // The backslash is escaped as well, as \x5C, so that a backslash in the data cannot be
    // mistaken for the start of an escape.
    EXPECT_EQ(jobNameFor("A\x1b[2J\\B"), "A\\x1B[2J\\x5CB");
    EXPECT_EQ(jobNameFor("\x80\xff"), "\\x80\\xFF");
    // Data of exactly the longest length is kept whole; the dots appear only when something was
    // cut off.
    const std::string exact(kLongestJobName, 'x');
    EXPECT_EQ(jobNameFor(exact), exact);
    const std::string name = jobNameFor(std::string(200, 'y'));
    EXPECT_EQ(name.size(), kLongestJobName);
    // The three dots count towards the limit, so three fewer characters of the data remain.
    EXPECT_EQ(name, std::string(kLongestJobName - 3, 'y') + "...");
    // An escape is never cut in two.
    const std::string escaped = jobNameFor(std::string(59, 'z') + "\x01\x02\x03");
    // Each control byte takes four characters. 59 characters, one escape and the dots would need
    // 66, which is over the limit, so the whole escape is dropped and the name ends up shorter
    // than allowed, at 62.
    EXPECT_EQ(escaped, std::string(59, 'z') + "...");
    // The limit applies to the name as written: these 100 bytes would take 400 characters once
    // escaped.
    EXPECT_LE(jobNameFor(std::string(100, '\x01')).size(), kLongestJobName);
}

}  // namespace
}  // namespace kelvane
