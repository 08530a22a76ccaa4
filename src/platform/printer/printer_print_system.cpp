#include "platform/printer/printer_print_system.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <vector>

#include "interfaces/termination_request.h"
#include "platform/printer/job_name.h"
#include "platform/printer/job_token.h"
#include "platform/printer/printer_forms.h"
#include "platform/system/writable_wait.h"

namespace kelvane {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

/// The wait on an earlier label's job: quick looks while it is likely to end
/// soon (a print server takes tens of milliseconds for a job), then a few a
/// second for a job that waits in the queue.
constexpr milliseconds kFirstJobLook{2};
constexpr milliseconds kQuickJobLook{20};
constexpr milliseconds kSlowJobLook{250};
constexpr milliseconds kQuickLooksFor{1000};
/// A job left behind is canceled within this, on the way out.
constexpr milliseconds kCancelTime{2000};

constexpr std::array<const char*, 4> kPrinterAttributes = {
    "printer-state", "printer-state-reasons", "printer-is-accepting-jobs", "printer-state-message"};
constexpr std::array<const char*, 2> kDestinationAttributes = {"printer-uri-supported",
                                                               "document-format-supported"};
constexpr std::array<const char*, 3> kJobAttributes = {"job-state", "job-state-reasons",
                                                       "job-state-message"};
/// The attribute that tells a job of this program's from any other: a server
/// keeps the request's document-name as it.
constexpr const char* kJobTokenAttribute = "document-name-supplied";
constexpr std::array<const char*, 2> kLeftJobAttributes = {"job-id", kJobTokenAttribute};
/// The label's bytes go to the printer unchanged: a print server's queue
/// takes them as raw, an IPP printer as a plain stream of bytes.
constexpr std::array<const char*, 2> kFormats = {CUPS_FORMAT_RAW, "application/octet-stream"};

bool failed(int status) { return status >= IPP_STATUS_REDIRECTION_OTHER_SITE; }

std::string text(ipp_t* response, const char* name) {
    ipp_attribute_t* attribute = ippFindAttribute(response, name, IPP_TAG_ZERO);
    const char* value = attribute == nullptr ? nullptr : ippGetString(attribute, 0, nullptr);
    return value == nullptr ? std::string() : std::string(value);
}

bool hasValue(ipp_t* response, const char* name, std::string_view wanted) {
    ipp_attribute_t* attribute = ippFindAttribute(response, name, IPP_TAG_ZERO);
    if (attribute == nullptr) return false;
    for (int i = 0; i < ippGetCount(attribute); ++i) {
        const char* value = ippGetString(attribute, i, nullptr);
        if (value != nullptr && wanted == value) return true;
    }
    return false;
}

void addRequested(ipp_t* request, std::span<const char* const> names) {
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(names.size()), nullptr, names.data());
}

}  // namespace

PrintSystemPrinter::PrintSystemPrinter(std::string setting, SignalService& signalService,
                                       int wakeFd, Limits limits, EventLog* log)
    : setting_(std::move(setting)),
      signalService_(signalService),
      wakeFd_(wakeFd),
      limits_(limits),
      log_(log),
      connection_(setting_, signalService, wakeFd, IppBounds{limits.connect, limits.request}) {}

PrintSystemPrinter::~PrintSystemPrinter() { close(); }

PrinterResult PrintSystemPrinter::open() {
    close();
    const std::optional<PrintSystemSetting> where = parsePrintSystemSetting(setting_);
    if (!where) {
        return PrinterResult{PrinterCondition::Unavailable,
                             setting_ + ": not " + printerFormsText(true)};
    }
    PrinterResult result = findDestination(*where);
    if (!result.ok()) {
        close();
        // Before the first job any failure means the printer cannot be had,
        // unless this user may not have it.
        if (result.condition != PrinterCondition::PermissionDenied) {
            result.condition = PrinterCondition::Unavailable;
        }
        return result;
    }
    connected_ = true;
    connection_.setDestinationFound(true);
    return result;
}

PrinterResult PrintSystemPrinter::check() {
    if (PrinterResult opened = open(); !opened.ok()) return opened;
    PrinterResult state = destinationCondition();
    state.reason += ", " + format_;
    // A pin without a host (as 1.3.0 wrote them) that let the server in holds
    // for every server: the check shows the line that ties it to this one.
    if (!connection_.untiedPin().empty()) state.reason += "; " + connection_.untiedPin();
    return state;
}

IppMessage PrintSystemPrinter::newRequest(ipp_op_t operation, const std::string& printerUri) const {
    IppMessage request(ippNewRequest(operation));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri.c_str());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    return request;
}

IppAnswer PrintSystemPrinter::exchange(IppMessage request, const std::string& resource,
                                       std::string_view what, std::string_view document) {
    return connection_.exchange(std::move(request), document, resource, what);
}

PrinterResult PrintSystemPrinter::statusFailure(const IppAnswer& answer,
                                                std::string_view what) const {
    const std::string named = ippStatusWords(answer.status);
    std::string words = setting_ + ": " + named;
    const std::string detail = text(answer.response.get(), "status-message");
    if (!detail.empty() && detail != named) words += " (" + detail + ")";
    return PrinterResult{conditionOfIppStatus(answer.status),
                         words + " while " + std::string(what)};
}

PrinterResult PrintSystemPrinter::findDestination(const PrintSystemSetting& where) {
    std::string uri = where.uri;
    std::string resource = "/";
    std::string what = "asking for the printer";
    if (where.kind == PrintSystemSetting::Kind::Queue) {
        // The server's own name for its queue; the answer gives its address.
        std::array<char, 1024> assembled{};
        httpAssembleURIf(HTTP_URI_CODING_ALL, assembled.data(), static_cast<int>(assembled.size()),
                         "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                         where.queue.c_str());
        uri = assembled.data();
        what = "looking for the queue";
    } else {
        const std::optional<UriParts> parts = separateUri(uri);
        if (!parts) {
            return PrinterResult{PrinterCondition::Unavailable,
                                 setting_ + ": the printer's URI is malformed"};
        }
        resource = parts->resource;
    }
    IppMessage request = newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, uri);
    addRequested(request.get(), kDestinationAttributes);
    const IppAnswer answer = exchange(std::move(request), resource, what);
    if (!answer.answered()) return answer.failure;
    if (failed(answer.status)) return statusFailure(answer, what);
    if (where.kind == PrintSystemSetting::Kind::Queue) {
        const std::string supported = text(answer.response.get(), "printer-uri-supported");
        if (!supported.empty()) uri = supported;
    }
    printerUri_ = uri;
    const std::optional<UriParts> parts = separateUri(printerUri_);
    if (!parts) {
        return PrinterResult{PrinterCondition::Unavailable,
                             setting_ + ": the printer's URI " + printerUri_ + " is malformed"};
    }
    resource_ = parts->resource;
    for (const char* format : kFormats) {
        if (hasValue(answer.response.get(), "document-format-supported", format)) {
            format_ = format;
            return PrinterResult{};
        }
    }
    return PrinterResult{
        PrinterCondition::Unavailable,
        setting_ + ": takes neither " CUPS_FORMAT_RAW " nor application/octet-stream documents"};
}

PrinterResult PrintSystemPrinter::destinationCondition() {
    constexpr std::string_view kWhat = "asking for the printer's state";
    IppMessage request = newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, printerUri_);
    addRequested(request.get(), kPrinterAttributes);
    const IppAnswer answer = exchange(std::move(request), resource_, kWhat);
    if (!answer.answered()) return answer.failure;
    if (failed(answer.status)) return statusFailure(answer, kWhat);
    PrinterResult result = conditionOfDestination(readDestinationState(answer.response.get()));
    if (!result.ok()) result.reason = setting_ + ": " + result.reason;
    return result;
}

std::optional<JobOutcome> PrintSystemPrinter::askJob(int jobId, PrinterResult& failure) {
    const std::string what = "asking for job " + std::to_string(jobId);
    IppMessage request = newRequest(IPP_OP_GET_JOB_ATTRIBUTES, printerUri_);
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    addRequested(request.get(), kJobAttributes);
    const IppAnswer answer = exchange(std::move(request), resource_, what);
    if (!answer.answered()) {
        failure = answer.failure;
        return std::nullopt;
    }
    // A job that the server no longer knows has left its history: done.
    if (answer.status == IPP_STATUS_ERROR_NOT_FOUND) return std::nullopt;
    if (failed(answer.status)) {
        failure = statusFailure(answer, what);
        return std::nullopt;
    }
    return readJobOutcome(answer.response.get());
}

void PrintSystemPrinter::reportJobEnd(int jobId, const JobOutcome& outcome) {
    if (log_ == nullptr) return;
    JobEndEvent event{setting_, jobId, jobStateWords(outcome.state), {}};
    if (outcome.state != IPP_JSTATE_COMPLETED) event.reason = conditionOfJob(outcome).reason;
    log_->jobEnded(event);
}

void PrintSystemPrinter::pause(milliseconds time) {
    pollfd wake{wakeFd_, POLLIN, 0};
    const int ready = ::poll(&wake, wakeFd_ < 0 ? 0 : 1, static_cast<int>(time.count()));
    if (ready > 0 && (wake.revents & POLLIN) != 0) {
        serveSignals(wakeFd_, true, signalService_);
    } else if (ready < 0) {
        serveSignals(wakeFd_, false, signalService_);
    }
}

PrinterResult PrintSystemPrinter::settleEarlierJobs() {
    const auto waitStarted = Clock::now();
    const auto deadline = waitStarted + limits_.previousJob;
    milliseconds look = kFirstJobLook;
    while (!earlierJobs_.empty()) {
        const int jobId = earlierJobs_.front();
        PrinterResult failure;
        const std::optional<JobOutcome> outcome = askJob(jobId, failure);
        if (!failure.ok()) return failure;
        PrinterResult job = outcome ? conditionOfJob(*outcome) : PrinterResult{};
        job.reason = setting_ + ": job " + std::to_string(jobId) + ": " + job.reason;
        const bool left = !outcome || outcome->state >= IPP_JSTATE_CANCELED;
        if (left) {
            earlierJobs_.pop_front();
            if (outcome) reportJobEnd(jobId, *outcome);
            if (job.ok()) {
                look = kFirstJobLook;
                continue;
            }
        }
        // The destination's own state says more about a failed or waiting
        // job, when it shows a failure: a jam rather than an aborted job.
        if (PrinterResult destination = destinationCondition(); !destination.ok()) {
            return destination;
        }
        if (!job.ok()) return job;
        if (Clock::now() >= deadline) {
            return PrinterResult{PrinterCondition::NotReady,
                                 job.reason + ", still in the queue after " +
                                     std::to_string(limits_.previousJob.count() / 1000) + " s"};
        }
        pause(look);
        const bool quick = Clock::now() < waitStarted + kQuickLooksFor;
        look = quick ? std::min(look * 2, kQuickJobLook) : kSlowJobLook;
    }
    return PrinterResult{};
}

PrinterResult PrintSystemPrinter::writeByte(std::uint8_t byte) {
    if (!connected_) {
        return PrinterResult{PrinterCondition::Unavailable, setting_ + ": not connected"};
    }
    if (!labelStarted_) {
        // The printer is asked before the label is made, so that a printer
        // that cannot print is reported at the label's first statement.
        if (PrinterResult earlier = settleEarlierJobs(); !earlier.ok()) return earlier;
        if (PrinterResult state = destinationCondition(); !state.ok()) return state;
        labelStarted_ = true;
    }
    pending_.push_back(static_cast<char>(byte));
    return PrinterResult{};
}

void PrintSystemPrinter::beginLabel(std::string_view data) { jobName_ = jobNameFor(data); }

PrinterResult PrintSystemPrinter::printLabel() {
    constexpr std::string_view kWhat = "handing the label over";
    const std::string name = jobName_.empty() ? jobNameFor({}) : jobName_;
    IppMessage request = newRequest(IPP_OP_PRINT_JOB, printerUri_);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, name.c_str());
    const std::string token = newJobToken();
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name", nullptr,
                 token.c_str());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 format_.c_str());
    // Once the request has gone out, and until its answer comes, the server
    // may have made the job: the token alone tells it from the jobs of other
    // stations that print the same data as the same user on the same queue.
    unanswered_ = token;
    IppAnswer answer;
    try {
        answer = exchange(std::move(request), resource_, kWhat, pending_);
    } catch (...) {
        if (!connection_.requestWentOut()) unanswered_.reset();
        throw;
    }
    if (!connection_.requestWentOut()) unanswered_.reset();
    if (!answer.answered()) {
        PrinterResult failure = answer.failure;
        cancelUnanswered();
        return failure;
    }
    unanswered_.reset();
    if (failed(answer.status)) return statusFailure(answer, kWhat);
    ipp_attribute_t* id = ippFindAttribute(answer.response.get(), "job-id", IPP_TAG_INTEGER);
    const int jobId = id == nullptr ? 0 : ippGetInteger(id, 0);
    if (jobId > 0) earlierJobs_.push_back(jobId);
    PrinterResult handed;
    handed.jobId = jobId;
    return handed;
}

PrinterResult PrintSystemPrinter::endLabel() {
    if (!labelStarted_) return PrinterResult{};
    labelStarted_ = false;
    PrinterResult result = printLabel();
    pending_.clear();
    return result;
}

PrinterResult PrintSystemPrinter::finishLabels() {
    if (!connected_) return PrinterResult{};
    return settleEarlierJobs();
}

std::vector<int> PrintSystemPrinter::jobsWithToken(const std::string& token) {
    IppMessage request = newRequest(IPP_OP_GET_JOBS, printerUri_);
    ippAddBoolean(request.get(), IPP_TAG_OPERATION, "my-jobs", 1);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr,
                 "not-completed");
    addRequested(request.get(), kLeftJobAttributes);
    const IppAnswer jobs = exchange(std::move(request), resource_, "looking for the job");
    std::vector<int> ours;
    if (!jobs.answered() || failed(jobs.status)) return ours;
    // Only a job that carries the request's token is this program's: one
    // without it (a server that does not keep it, another station's job of
    // the same name and user) is never canceled. One group of attributes per job.
    int jobId = 0;
    bool marked = false;
    const auto endOfGroup = [&] {
        if (jobId > 0 && marked) ours.push_back(jobId);
        jobId = 0;
        marked = false;
    };
    for (ipp_attribute_t* attribute = ippFirstAttribute(jobs.response.get()); attribute != nullptr;
         attribute = ippNextAttribute(jobs.response.get())) {
        const char* attributeName = ippGetName(attribute);
        if (attributeName == nullptr) {
            endOfGroup();
        } else if (std::string_view(attributeName) == "job-id") {
            jobId = ippGetInteger(attribute, 0);
        } else if (std::string_view(attributeName) == kJobTokenAttribute) {
            const char* value = ippGetString(attribute, 0, nullptr);
            marked = value != nullptr && token == value;
        }
    }
    endOfGroup();
    return ours;
}

void PrintSystemPrinter::cancelUnanswered() {
    if (!unanswered_ || printerUri_.empty()) return;
    const std::string token = *unanswered_;
    // Over a connection of its own: the old one may still carry the request.
    connection_.drop();
    const IppBounds saved = connection_.bounds();
    connection_.setBounds(IppBounds{kCancelTime, kCancelTime});
    std::optional<TerminationRequest> stop;
    try {
        for (const int found : jobsWithToken(token)) {
            IppMessage cancel = newRequest(IPP_OP_CANCEL_JOB, printerUri_);
            ippAddInteger(cancel.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", found);
            exchange(std::move(cancel), resource_, "canceling the job");
        }
    } catch (const TerminationRequest& request) {
        // The end goes on; close() tries the cancel once more on the way out.
        stop = request;
    } catch (...) {
    }
    connection_.setBounds(saved);
    if (stop) throw *stop;
    unanswered_.reset();
}

void PrintSystemPrinter::close() {
    try {
        cancelUnanswered();
    } catch (...) {
        // On the way out a signal changes nothing: the end goes on.
    }
    unanswered_.reset();
    connection_.forgetTermination();
    labelStarted_ = false;
    pending_.clear();
    earlierJobs_.clear();
    connected_ = false;
    connection_.setDestinationFound(false);
    connection_.drop();
}

}  // namespace kelvane
