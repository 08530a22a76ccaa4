#include "platform/printer/printer_print_system.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/printer/job_name.h"
#include "platform/printer/print_server_reach.h"
#include "platform/system/writable_wait.h"

namespace kelvane {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

/// How often a wait inside libcups comes back to look at signals and its bound.
constexpr double kWaitSliceSeconds = 0.1;
constexpr milliseconds kConnectSlice{250};
/// A connection attempt that failed sooner than this was refused, not timed out.
constexpr milliseconds kRefusedWithin{200};
/// The wait on an earlier label's job: quick looks while it is likely to end
/// soon (a print server takes tens of milliseconds for a job), then a few a
/// second for a job that waits in the queue.
constexpr milliseconds kFirstJobLook{2};
constexpr milliseconds kQuickJobLook{20};
constexpr milliseconds kSlowJobLook{250};
constexpr milliseconds kQuickLooksFor{1000};
/// A half-made job is canceled within this, on the way out.
constexpr milliseconds kCancelTime{2000};
/// Label bytes are handed to libcups in pieces of at most this size.
constexpr std::size_t kPieceSize = 4096;

constexpr std::array<const char*, 4> kPrinterAttributes = {
    "printer-state", "printer-state-reasons", "printer-is-accepting-jobs", "printer-state-message"};
constexpr std::array<const char*, 3> kJobAttributes = {"job-state", "job-state-reasons",
                                                       "job-state-message"};

struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppResponse = std::unique_ptr<ipp_t, IppDelete>;

/// libcups's last status as the number it is: a server may send any.
int lastStatus() { return static_cast<int>(cupsLastError()); }

bool failed(int status) { return status >= IPP_STATUS_REDIRECTION_OTHER_SITE; }

// The program runs at a terminal that is its operator's: libcups must never
// ask there for a password. A server that wants one refuses the request.
const char* noPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

std::string lastErrorWords() {
    const char* words = cupsLastErrorString();
    return words == nullptr ? std::string() : std::string(words);
}

/// The parts of a printer's URI that the program uses.
struct UriParts {
    std::string host;
    int port = 0;
    std::string resource;
};

/// The URI taken apart by libcups; nothing when it cannot be.
std::optional<UriParts> separateUri(const char* uri) {
    std::array<char, 32> scheme{};
    std::array<char, 256> user{};
    std::array<char, 256> host{};
    std::array<char, 1024> resource{};
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme.data(), static_cast<int>(scheme.size()),
                        user.data(), static_cast<int>(user.size()), host.data(),
                        static_cast<int>(host.size()), &port, resource.data(),
                        static_cast<int>(resource.size())) < HTTP_URI_STATUS_OK) {
        return std::nullopt;
    }
    return UriParts{host.data(), port, resource.data()};
}

}  // namespace

PrintSystemPrinter::PrintSystemPrinter(std::string setting, Attention& attention, int wakeFd,
                                       Limits limits)
    : setting_(std::move(setting)), attention_(attention), wakeFd_(wakeFd), limits_(limits) {
    cupsSetPasswordCB2(noPassword, nullptr);
}

PrintSystemPrinter::~PrintSystemPrinter() { close(); }

PrinterResult PrintSystemPrinter::open() {
    close();
    const std::optional<PrintSystemSetting> where = parsePrintSystemSetting(setting_);
    if (!where) {
        return PrinterResult{PrinterCondition::Unavailable,
                             setting_ + ": not ipp://HOST[:PORT]/PATH, ipps://... or cups:QUEUE"};
    }
    PrinterResult result = connect(*where);
    if (result.ok()) result = findDestination(*where);
    if (result.ok()) result = pickFormat();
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
    return result;
}

PrinterResult PrintSystemPrinter::check() {
    if (PrinterResult opened = open(); !opened.ok()) return opened;
    PrinterResult state = destinationCondition();
    state.reason += ", " + format_;
    return state;
}

void PrintSystemPrinter::beginCall() {
    if (attention_.pending()) attention_.serve();
    callDeadline_ = Clock::now() + limits_.request;
    callTimedOut_ = false;
}

void PrintSystemPrinter::endCall() {
    if (!termination_) return;
    const TerminationRequest request = *termination_;
    termination_.reset();
    throw request;
}

int PrintSystemPrinter::keepWaiting(http_t*, void* self) {
    auto& printer = *static_cast<PrintSystemPrinter*>(self);
    // Nothing may be thrown through libcups: a termination is kept for
    // endCall, and the call is given up at once.
    try {
        if (printer.attention_.pending()) printer.attention_.serve();
    } catch (const TerminationRequest& request) {
        printer.termination_ = request;
        return 0;
    } catch (...) {
        return 0;
    }
    if (Clock::now() >= printer.callDeadline_) {
        printer.callTimedOut_ = true;
        return 0;
    }
    return 1;
}

std::optional<std::string> PrintSystemPrinter::unreachable(const PrintSystemSetting& where) {
    std::string host;
    int port = 0;
    if (where.kind == PrintSystemSetting::Kind::Address) {
        const std::optional<UriParts> parts = separateUri(where.uri.c_str());
        if (!parts) return std::nullopt;  // libcups says what it makes of it
        host = parts->host;
        port = parts->port;
    } else {
        host = cupsServer();
        port = ippPort();
    }
    return printServerUnreachable(host, port, limits_.connect, wakeFd_, attention_);
}

PrinterResult PrintSystemPrinter::connect(const PrintSystemSetting& where) {
    std::string server;
    if (where.kind == PrintSystemSetting::Kind::Queue) {
        server = std::string(": print server ") + cupsServer();
        if (cupsServer()[0] != '/') {
            server += ":" + std::to_string(ippPort());
        }
    }
    // libcups words a connection that fails at once loosely ("Host is down",
    // "Connection timed out" for a refused one) and looks names up without
    // serving signals: one connection of the program's own first gives the
    // system's words, through a lookup that a termination ends.
    if (const std::optional<std::string> why = unreachable(where)) {
        return PrinterResult{PrinterCondition::Unavailable, setting_ + server + ": " + *why};
    }
    // libcups bounds a connection attempt but cannot be woken by a signal, so
    // the attempts are short and signals are served between them.
    const auto deadline = Clock::now() + limits_.connect;
    std::array<char, 1024> resource{};
    if (where.kind == PrintSystemSetting::Kind::Address && dest_ == nullptr) {
        dest_ = cupsGetDestWithURI(nullptr, where.uri.c_str());
        if (dest_ == nullptr) {
            return PrinterResult{PrinterCondition::Unavailable, setting_ + ": " + lastErrorWords()};
        }
    }
    while (true) {
        if (attention_.pending()) attention_.serve();
        const auto started = Clock::now();
        const int slice = static_cast<int>(kConnectSlice.count());
        if (where.kind == PrintSystemSetting::Kind::Address) {
            http_ = cupsConnectDest(dest_, CUPS_DEST_FLAGS_DEVICE, slice, nullptr, resource.data(),
                                    resource.size(), nullptr, nullptr);
        } else {
            http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                 slice, nullptr);
        }
        if (http_ != nullptr) break;
        const std::string why = lastErrorWords();
        if (Clock::now() - started < kRefusedWithin || Clock::now() >= deadline) {
            return PrinterResult{PrinterCondition::Unavailable,
                                 setting_ + server + ": " + (why.empty() ? "no connection" : why)};
        }
    }
    httpSetTimeout(http_, kWaitSliceSeconds, keepWaiting, this);
    return PrinterResult{};
}

PrinterResult PrintSystemPrinter::findDestination(const PrintSystemSetting& where) {
    if (where.kind == PrintSystemSetting::Kind::Queue) {
        beginCall();
        dest_ = cupsGetNamedDest(http_, where.queue.c_str(), nullptr);
        endCall();
        if (dest_ == nullptr) {
            const int status = lastStatus();
            // A server that answers without the queue: the queue does not exist.
            return requestFailure(failed(status) ? status : int{IPP_STATUS_ERROR_NOT_FOUND},
                                  "looking for the queue");
        }
    }
    beginCall();
    info_ = cupsCopyDestInfo(http_, dest_);
    endCall();
    if (info_ == nullptr) return requestFailure(lastStatus(), "asking for the printer");
    const char* uri = cupsGetOption("printer-uri-supported", dest_->num_options, dest_->options);
    if (uri == nullptr) uri = cupsGetOption("device-uri", dest_->num_options, dest_->options);
    if (uri == nullptr) {
        return PrinterResult{PrinterCondition::Unavailable, setting_ + ": the printer has no URI"};
    }
    printerUri_ = uri;
    const std::optional<UriParts> parts = separateUri(uri);
    if (!parts) {
        return PrinterResult{PrinterCondition::Unavailable,
                             setting_ + ": the printer's URI " + printerUri_ + " is malformed"};
    }
    resource_ = parts->resource;
    return PrinterResult{};
}

PrinterResult PrintSystemPrinter::pickFormat() {
    // The label's bytes go to the printer unchanged: a print server's queue
    // takes them as raw, an IPP printer as a plain stream of bytes.
    for (const char* format : {CUPS_FORMAT_RAW, "application/octet-stream"}) {
        beginCall();
        const int supported =
            cupsCheckDestSupported(http_, dest_, info_, "document-format", format);
        endCall();
        if (supported != 0) {
            format_ = format;
            return PrinterResult{};
        }
    }
    return PrinterResult{
        PrinterCondition::Unavailable,
        setting_ + ": takes neither " CUPS_FORMAT_RAW " nor application/octet-stream documents"};
}

PrinterResult PrintSystemPrinter::requestFailure(int status, std::string_view what) const {
    if (callTimedOut_) {
        return PrinterResult{PrinterCondition::NotReady,
                             setting_ + ": no answer within " +
                                 std::to_string(limits_.request.count() / 1000) + " s while " +
                                 std::string(what)};
    }
    PrinterCondition condition = conditionOfIppStatus(status);
    // A call that failed without a failing status lost its connection.
    if (condition == PrinterCondition::Ok) condition = PrinterCondition::OtherFailure;
    const std::string named = ippStatusWords(status);
    std::string words = setting_ + ": " + named;
    // The connection's own error says more than a generic status.
    std::string detail = lastErrorWords();
    if (http_ != nullptr && httpError(http_) != 0) detail = std::strerror(httpError(http_));
    if (!detail.empty() && detail != named) {
        words += " (" + detail + ")";
    }
    words += " while " + std::string(what);
    return PrinterResult{condition, words};
}

PrinterResult PrintSystemPrinter::destinationCondition() {
    beginCall();
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri_.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(kPrinterAttributes.size()), nullptr, kPrinterAttributes.data());
    const IppResponse response(cupsDoRequest(http_, request, resource_.c_str()));
    const int status = lastStatus();
    endCall();
    if (!response || failed(status))
        return requestFailure(status, "asking for the printer's state");
    PrinterResult result = conditionOfDestination(readDestinationState(response.get()));
    if (!result.ok()) result.reason = setting_ + ": " + result.reason;
    return result;
}

std::optional<JobOutcome> PrintSystemPrinter::askJob(int jobId, PrinterResult& failure) {
    beginCall();
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri_.c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(kJobAttributes.size()), nullptr, kJobAttributes.data());
    const IppResponse response(cupsDoRequest(http_, request, resource_.c_str()));
    const int status = lastStatus();
    endCall();
    // A job that the server no longer knows has left its history: done.
    if (status == IPP_STATUS_ERROR_NOT_FOUND) return std::nullopt;
    if (!response || failed(status)) {
        failure = requestFailure(status, "asking for job " + std::to_string(jobId));
        return std::nullopt;
    }
    return readJobOutcome(response.get());
}

void PrintSystemPrinter::pause(milliseconds time) {
    pollfd wake{wakeFd_, POLLIN, 0};
    const int ready = ::poll(&wake, wakeFd_ < 0 ? 0 : 1, static_cast<int>(time.count()));
    if (ready > 0 && (wake.revents & POLLIN) != 0) {
        serveSignals(wakeFd_, true, attention_);
    } else if (ready < 0) {
        serveSignals(wakeFd_, false, attention_);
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
        if (left && job.ok()) {
            earlierJobs_.pop_front();
            look = kFirstJobLook;
            continue;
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

PrinterResult PrintSystemPrinter::startJob() {
    if (PrinterResult earlier = settleEarlierJobs(); !earlier.ok()) return earlier;
    if (PrinterResult state = destinationCondition(); !state.ok()) return state;
    const std::string name = jobName_.empty() ? jobNameFor({}) : jobName_;
    int jobId = 0;
    beginCall();
    const int created =
        static_cast<int>(cupsCreateDestJob(http_, dest_, info_, &jobId, name.c_str(), 0, nullptr));
    jobId_ = jobId;
    endCall();
    if (failed(created) || jobId == 0) {
        jobId_ = 0;
        return requestFailure(failed(created) ? created : lastStatus(), "making the job");
    }
    beginCall();
    const http_status_t started = cupsStartDestDocument(http_, dest_, info_, jobId, name.c_str(),
                                                        format_.c_str(), 0, nullptr, 1);
    documentOpen_ = started == HTTP_STATUS_CONTINUE;
    endCall();
    if (!documentOpen_) return requestFailure(lastStatus(), "starting the label's document");
    return PrinterResult{};
}

PrinterResult PrintSystemPrinter::writeByte(std::uint8_t byte) {
    if (!connected_) {
        return PrinterResult{PrinterCondition::Unavailable, setting_ + ": not connected"};
    }
    if (jobId_ == 0) {
        if (PrinterResult started = startJob(); !started.ok()) return started;
    }
    pending_.push_back(static_cast<char>(byte));
    if (pending_.size() >= kPieceSize) return sendPending();
    return PrinterResult{};
}

PrinterResult PrintSystemPrinter::sendPending() {
    if (pending_.empty()) return PrinterResult{};
    beginCall();
    const http_status_t sent = cupsWriteRequestData(http_, pending_.data(), pending_.size());
    pending_.clear();
    endCall();
    if (sent != HTTP_STATUS_CONTINUE) return requestFailure(lastStatus(), "sending the label");
    return PrinterResult{};
}

void PrintSystemPrinter::beginLabel(std::string_view data) { jobName_ = jobNameFor(data); }

PrinterResult PrintSystemPrinter::endLabel() {
    if (jobId_ == 0) return PrinterResult{};
    if (PrinterResult sent = sendPending(); !sent.ok()) return sent;
    beginCall();
    const int finished = static_cast<int>(cupsFinishDestDocument(http_, dest_, info_));
    const int jobId = std::exchange(jobId_, 0);
    documentOpen_ = false;
    endCall();
    if (failed(finished)) return requestFailure(finished, "handing the label over");
    earlierJobs_.push_back(jobId);
    return PrinterResult{};
}

void PrintSystemPrinter::close() {
    if (http_ != nullptr && jobId_ != 0) {
        // A label cut short must not be printed. A document still being sent
        // keeps its connection busy, so the cancel goes over a new one.
        try {
            if (documentOpen_) {
                httpClose(http_);
                http_ = nullptr;
                if (const auto where = parsePrintSystemSetting(setting_)) {
                    const Limits saved = limits_;
                    limits_.connect = kCancelTime;
                    const PrinterResult again = connect(*where);
                    limits_ = saved;
                    if (!again.ok()) http_ = nullptr;
                }
            }
            if (http_ != nullptr) {
                beginCall();
                callDeadline_ = Clock::now() + kCancelTime;
                cupsCancelDestJob(http_, dest_, jobId_);
            }
        } catch (...) {
            // On the way out a signal changes nothing: the end goes on.
        }
    }
    termination_.reset();
    jobId_ = 0;
    documentOpen_ = false;
    pending_.clear();
    earlierJobs_.clear();
    connected_ = false;
    if (info_ != nullptr) cupsFreeDestInfo(info_);
    info_ = nullptr;
    if (dest_ != nullptr) cupsFreeDests(1, dest_);
    dest_ = nullptr;
    if (http_ != nullptr) httpClose(http_);
    http_ = nullptr;
}

}  // namespace kelvane
