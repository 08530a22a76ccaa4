#include "platform/printer/printer_print_system.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "platform/printer/handshake_watch.h"
#include "platform/printer/job_name.h"
#include "platform/printer/job_token.h"
#include "platform/printer/print_server_trust.h"
#include "platform/printer/print_server_unreachable.h"
#include "platform/printer/printer_forms.h"
#include "platform/system/tcp_connect.h"
#include "platform/system/writable_wait.h"

namespace kelvane {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

/// How often a wait inside libcups comes back to look at signals and its bound.
constexpr double kWaitSliceSeconds = 0.1;
/// libcups's connect cannot be woken: its attempts are this short, and a stop
/// is served between them.
constexpr milliseconds kConnectSlice{100};
/// A connection attempt that failed sooner than this was refused, not timed out.
constexpr milliseconds kRefusedWithin{50};
/// The wait on an earlier label's job: quick looks while it is likely to end
/// soon (a print server takes tens of milliseconds for a job), then a few a
/// second for a job that waits in the queue.
constexpr milliseconds kFirstJobLook{2};
constexpr milliseconds kQuickJobLook{20};
constexpr milliseconds kSlowJobLook{250};
constexpr milliseconds kQuickLooksFor{1000};
/// A job left behind is canceled within this, on the way out.
constexpr milliseconds kCancelTime{2000};
/// The document is handed to libcups in pieces of at most this size.
constexpr std::size_t kPieceSize = 4096;
/// An authentication that the server asks for is tried this often.
constexpr int kAuthenticationTries = 2;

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

// The program runs at a terminal that is its operator's: libcups must never
// ask there for a password. A server that wants one refuses the request.
const char* noPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

/// Where the print server of a setting is.
struct ServerPlace {
    std::string host;  ///< a name, an address, or the path of a local socket
    int port = 0;
    http_encryption_t encryption = HTTP_ENCRYPTION_IF_REQUESTED;
    std::string words;  ///< how failures name it: "" or ": print server HOST:PORT"
};

std::optional<ServerPlace> serverOf(const PrintSystemSetting& where) {
    if (where.kind == PrintSystemSetting::Kind::Address) {
        const std::optional<UriParts> parts = separateUri(where.uri);
        if (!parts) return std::nullopt;
        const http_encryption_t encryption =
            parts->scheme == "ipps" ? HTTP_ENCRYPTION_ALWAYS : cupsEncryption();
        return ServerPlace{parts->host, parts->port, encryption, {}};
    }
    return ServerPlace{hostToLookUp(cupsServer()), ippPort(), cupsEncryption(),
                       ": print server " + machinePrintServerName()};
}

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

/// The condition of a refused HTTP request.
PrinterCondition conditionOfHttpStatus(http_status_t status) {
    switch (status) {
        case HTTP_STATUS_UNAUTHORIZED:
        case HTTP_STATUS_FORBIDDEN:
        case HTTP_STATUS_CUPS_AUTHORIZATION_CANCELED:
            return PrinterCondition::PermissionDenied;
        case HTTP_STATUS_NOT_FOUND:
            return PrinterCondition::Unavailable;
        default:
            return PrinterCondition::OtherFailure;
    }
}

}  // namespace

PrintSystemPrinter::PrintSystemPrinter(std::string setting, SignalService& signalService,
                                       int wakeFd, Limits limits, EventLog* log)
    : setting_(std::move(setting)),
      signalService_(signalService),
      wakeFd_(wakeFd),
      limits_(limits),
      log_(log) {
    cupsSetPasswordCB2(noPassword, nullptr);
}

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
    return result;
}

PrinterResult PrintSystemPrinter::check() {
    if (PrinterResult opened = open(); !opened.ok()) return opened;
    PrinterResult state = destinationCondition();
    state.reason += ", " + format_;
    return state;
}

void PrintSystemPrinter::beginCall() {
    if (signalService_.pending()) signalService_.serve();
    callDeadline_ = Clock::now() + limits_.request;
    callTimedOut_ = false;
}

void PrintSystemPrinter::endCall() {
    if (termination_) {
        const TerminationRequest request = *termination_;
        termination_.reset();
        throw request;
    }
    // A signal that came while libcups did not look is served now.
    if (signalService_.pending()) signalService_.serve();
}

int PrintSystemPrinter::keepWaiting(http_t*, void* self) {
    auto& printer = *static_cast<PrintSystemPrinter*>(self);
    // The read that gives up fails with this: a read of TLS records then
    // fails instead of being tried again (EINTR or EAGAIN would be).
    const auto giveUp = [] {
        errno = ETIMEDOUT;
        return 0;
    };
    // Nothing may be thrown through libcups: a termination is kept for
    // endCall, and the call is given up at once, and at every later look.
    if (printer.termination_ || printer.callTimedOut_) return giveUp();
    try {
        if (printer.signalService_.pending()) printer.signalService_.serve();
    } catch (const TerminationRequest& request) {
        printer.termination_ = request;
        return giveUp();
    } catch (...) {
        return giveUp();
    }
    if (Clock::now() >= printer.callDeadline_) {
        printer.callTimedOut_ = true;
        return giveUp();
    }
    return 1;
}

bool PrintSystemPrinter::connectionLives() const {
    if (http_ == nullptr) return false;
    // libcups's httpPost makes a connection again by itself, TLS and all,
    // and so past the site's trust, when the last answer was an error or a
    // failing HTTP status: such a connection is never used again.
    const http_status_t last = httpGetStatus(http_);
    if (last == HTTP_STATUS_ERROR || last >= HTTP_STATUS_BAD_REQUEST) return false;
    // A server closes a connection that stood idle (the operator may type for
    // minutes): the end of its stream waits there, unread.
    char byte = 0;
    const ssize_t peeked = ::recv(httpGetFd(http_), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked > 0 || (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

PrinterResult PrintSystemPrinter::connect() {
    if (http_ != nullptr) {
        if (connectionLives()) return PrinterResult{};
        dropConnection();
    }
    const std::optional<PrintSystemSetting> where = parsePrintSystemSetting(setting_);
    const std::optional<ServerPlace> server = where ? serverOf(*where) : std::nullopt;
    if (!server) {
        return PrinterResult{PrinterCondition::Unavailable,
                             setting_ + ": the printer's address is malformed"};
    }
    const auto unavailable = [&](const std::string& why) {
        return PrinterResult{PrinterCondition::Unavailable, setting_ + server->words + ": " + why};
    };
    // libcups looks names up without serving signals, and words a connection
    // that fails at once loosely ("Host is down", "Connection timed out" for a
    // refused one): the program's own connection, through a lookup that a
    // termination ends, finds the address and gives the system's words. libcups
    // is then given that address, so it never looks the name up itself (nor
    // when it reconnects).
    http_addrlist_t found{};
    http_addrlist_t* address = nullptr;
    if (server->host.starts_with("/")) {
        if (const std::optional<std::string> why = localSocketUnreachable(server->host)) {
            return unavailable(*why);
        }
    } else {
        const TcpConnection probe = connectTcp(server->host, std::to_string(server->port),
                                               limits_.connect, wakeFd_, signalService_);
        if (probe.fd < 0) return unavailable(probe.reason);
        socklen_t length = sizeof found.addr;
        const bool named = ::getpeername(probe.fd, &found.addr.addr, &length) == 0;
        ::close(probe.fd);
        if (!named) return unavailable(std::strerror(errno));
        address = &found;
    }
    // The connection is made unconnected first, so that its waits serve
    // signals (keepWaiting) from its first attempt on, bounded by the
    // connect's own time. libcups's TLS handshake looks at no callback and
    // waits up to 10 s: a HandshakeWatch ends it at a stop or at the bound.
    http_ = httpConnect2(server->host.c_str(), server->port, address, AF_UNSPEC, server->encryption,
                         1, 0, nullptr);
    if (http_ == nullptr) return unavailable("no connection");
    httpSetTimeout(http_, kWaitSliceSeconds, keepWaiting, this);
    const auto deadline = Clock::now() + limits_.connect;
    const auto requestDeadline = callDeadline_;
    callDeadline_ = std::min(callDeadline_, deadline);
    const auto failedConnect = [&](const std::string& why) {
        dropConnection();
        callDeadline_ = requestDeadline;
        callTimedOut_ = false;  // the connect's time, not the request's
        // A termination that a wait took is thrown by the request's endCall.
        return unavailable(why);
    };
    const auto lastWords = [](const char* prefix) {
        const char* words = cupsLastErrorString();
        return std::string(prefix) + (words == nullptr || *words == '\0' ? "no connection" : words);
    };
    const std::string noHandshake = "no answer to the TLS handshake within " +
                                    std::to_string(limits_.connect.count() / 1000) + " s";
    // ALWAYS makes TLS at once, REQUIRED upgrades within the reconnect.
    const bool handshake = server->encryption == HTTP_ENCRYPTION_ALWAYS ||
                           server->encryption == HTTP_ENCRYPTION_REQUIRED;
    // libcups bounds a connection attempt but cannot be woken by a signal, so
    // the attempts are short and signals are served between them.
    while (true) {
        if (signalService_.pending()) signalService_.serve();
        const auto started = Clock::now();
        bool handshakeTimedOut = false;
        int failed = 0;
        if (handshake) {
            const HandshakeWatch watch(http_, wakeFd_, signalService_, deadline);
            failed = httpReconnect2(http_, static_cast<int>(kConnectSlice.count()), nullptr);
            handshakeTimedOut = watch.timedOut();
        } else {
            failed = httpReconnect2(http_, static_cast<int>(kConnectSlice.count()), nullptr);
        }
        if (failed == 0) break;
        if (signalService_.pending()) signalService_.serve();
        if (handshakeTimedOut) return failedConnect(noHandshake);
        if (termination_ || callTimedOut_) return failedConnect(lastWords(""));
        // Only an attempt that used up its slice is tried again: one refused
        // at once stays refused.
        if (Clock::now() - started < kRefusedWithin || Clock::now() >= deadline) {
            return failedConnect(lastWords(""));
        }
    }
    // A server that wants TLS on its plain port gets it on the open
    // connection, within the bounded waits.
    if (upgradeToTls_) {
        bool handshakeTimedOut = false;
        int failed = 0;
        {
            const HandshakeWatch watch(http_, wakeFd_, signalService_, deadline);
            failed = httpEncryption(http_, HTTP_ENCRYPTION_REQUIRED);
            handshakeTimedOut = watch.timedOut();
        }
        if (failed != 0) {
            if (signalService_.pending()) signalService_.serve();
            return failedConnect(handshakeTimedOut ? noHandshake : lastWords("no TLS: "));
        }
    }
    callDeadline_ = requestDeadline;
    // Every connection is made here, so every TLS session, the upgraded one
    // too, meets the site's trust before a request goes out.
    if (std::optional<PrinterResult> refused = untrustedServer(http_, setting_)) {
        dropConnection();
        return *refused;
    }
    return PrinterResult{};
}

void PrintSystemPrinter::dropConnection() {
    if (http_ != nullptr) httpClose(http_);
    http_ = nullptr;
}

IppMessage PrintSystemPrinter::newRequest(ipp_op_t operation, const std::string& printerUri) const {
    IppMessage request(ippNewRequest(operation));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri.c_str());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    return request;
}

PrinterResult PrintSystemPrinter::wayFailure(std::string_view detail, std::string_view what) const {
    if (callTimedOut_) {
        return PrinterResult{PrinterCondition::NotReady,
                             setting_ + ": no answer within " +
                                 std::to_string(limits_.request.count() / 1000) + " s while " +
                                 std::string(what)};
    }
    return PrinterResult{PrinterCondition::OtherFailure,
                         setting_ + ": " + std::string(detail) + " while " + std::string(what)};
}

PrinterResult PrintSystemPrinter::statusFailure(const Answer& answer, std::string_view what) const {
    const std::string named = ippStatusWords(answer.status);
    std::string words = setting_ + ": " + named;
    const std::string detail = text(answer.response.get(), "status-message");
    if (!detail.empty() && detail != named) words += " (" + detail + ")";
    return PrinterResult{conditionOfIppStatus(answer.status),
                         words + " while " + std::string(what)};
}

bool PrintSystemPrinter::answerSwitchesToTls() const {
    constexpr std::string_view kSwitching = "HTTP/1.1 101";
    std::array<char, kSwitching.size()> start{};
    const ssize_t peeked =
        ::recv(httpGetFd(http_), start.data(), start.size(), MSG_PEEK | MSG_DONTWAIT);
    if (peeked != static_cast<ssize_t>(start.size())) return false;
    // HTTP/1.0 or HTTP/1.1.
    std::string_view seen(start.data(), start.size());
    return seen.substr(0, 7) == kSwitching.substr(0, 7) && seen.substr(8) == kSwitching.substr(8);
}

bool PrintSystemPrinter::awaitAnswer() {
    while (httpGetReady(http_) == 0) {
        const auto left =
            std::chrono::duration_cast<milliseconds>(callDeadline_ - Clock::now()).count();
        if (left <= 0) {
            callTimedOut_ = true;
            return false;
        }
        std::array<pollfd, 2> fds{{{httpGetFd(http_), POLLIN, 0}, {wakeFd_, POLLIN, 0}}};
        const int ready = ::poll(fds.data(), wakeFd_ < 0 ? 1 : 2, static_cast<int>(left));
        if (ready < 0) {
            if (errno != EINTR) return true;  // the read tells what is wrong
            serveSignals(wakeFd_, false, signalService_);
            continue;
        }
        if ((fds[1].revents & POLLIN) != 0) serveSignals(wakeFd_, true, signalService_);
        if (fds[0].revents != 0) return true;
    }
    return true;
}

PrintSystemPrinter::Answer PrintSystemPrinter::sendOnce(ipp_t* request, std::string_view document,
                                                        const std::string& resource,
                                                        std::string_view what,
                                                        http_status_t& answerStatus) {
    answerStatus = HTTP_STATUS_ERROR;
    const auto broken = [&](std::string_view words) {
        const int error = httpError(http_);
        Answer answer;
        answer.failure = wayFailure(error != 0 ? std::strerror(error) : words, what);
        return answer;
    };
    // No "Expect: 100-continue": libcups would wait a whole second for it.
    httpClearFields(http_);
    httpSetField(http_, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
    if (!authorization_.empty()) {
        httpSetField(http_, HTTP_FIELD_AUTHORIZATION, authorization_.c_str());
    }
    httpSetLength(http_, ippLength(request) + document.size());
    const bool wasEncrypted = httpIsEncrypted(http_) != 0;
    if (httpPost(http_, resource.c_str()) != 0) return broken("the request could not be sent");
    requestWentOut_ = true;
    ippSetState(request, IPP_STATE_IDLE);
    for (ipp_state_t state = IPP_STATE_IDLE; state != IPP_STATE_DATA;) {
        state = ippWrite(http_, request);
        if (state == IPP_STATE_ERROR) return broken("the request could not be sent");
    }
    for (std::size_t at = 0; at < document.size(); at += kPieceSize) {
        const std::string_view piece = document.substr(at, kPieceSize);
        if (httpWrite2(http_, piece.data(), piece.size()) < 0) {
            return broken("the label could not be sent");
        }
    }
    if (httpFlushWrite(http_) < 0) return broken("the request could not be sent");
    if (!awaitAnswer()) return broken("no answer");
    http_status_t status = HTTP_STATUS_CONTINUE;
    // libcups makes the TLS session of a "101 Switching Protocols" inside
    // httpUpdate, with its handshake that looks at no callback: watched.
    std::optional<HandshakeWatch> watch;
    if (!wasEncrypted && answerSwitchesToTls())
        watch.emplace(http_, wakeFd_, signalService_, callDeadline_);
    // An interim "100 Continue" comes before the answer.
    for (int interim = 0; interim < 3 && status == HTTP_STATUS_CONTINUE; ++interim) {
        status = httpUpdate(http_);
        if (watch) {
            if (watch->timedOut()) callTimedOut_ = true;
            watch.reset();
            if (signalService_.pending()) signalService_.serve();
        }
        // A server may switch a plain connection to TLS in its answer ("101
        // Switching Protocols"), and libcups then makes the session by
        // itself: nothing more is read over it until it meets the trust.
        if (!wasEncrypted && httpIsEncrypted(http_) != 0) {
            if (std::optional<PrinterResult> refused = untrustedServer(http_, setting_)) {
                Answer answer;
                answer.failure = *refused;
                return answer;
            }
        }
    }
    answerStatus = status;
    if (status == HTTP_STATUS_ERROR || status == HTTP_STATUS_CONTINUE) {
        return broken("the connection closed without an answer");
    }
    if (status != HTTP_STATUS_OK) {
        Answer answer;
        answer.failure = PrinterResult{conditionOfHttpStatus(status),
                                       setting_ + ": HTTP " + std::to_string(status) + " " +
                                           httpStatus(status) + " while " + std::string(what)};
        return answer;
    }
    IppMessage response(ippNew());
    for (ipp_state_t state = IPP_STATE_IDLE; state != IPP_STATE_DATA;) {
        state = ippRead(http_, response.get());
        if (state == IPP_STATE_ERROR) return broken("the answer broke off");
    }
    Answer answer;
    answer.status = static_cast<int>(ippGetStatusCode(response.get()));
    answer.response = std::move(response);
    return answer;
}

PrintSystemPrinter::Answer PrintSystemPrinter::exchange(IppMessage request,
                                                        std::string_view document,
                                                        const std::string& resource,
                                                        std::string_view what) {
    beginCall();
    requestWentOut_ = false;
    // A request that reads only may go again over a new connection when the
    // one it went over broke without an answer; a job's request never does.
    bool mayRepeat = ippGetOperation(request.get()) != IPP_OP_PRINT_JOB;
    for (int tries = 0;; ++tries) {
        const bool reused = http_ != nullptr;
        if (PrinterResult connection = connect(); !connection.ok()) {
            if (connected_) connection.condition = PrinterCondition::OtherFailure;
            Answer answer;
            answer.failure = connection;
            // A termination that the connect's waits took ends the run here.
            endCall();
            return answer;
        }
        http_status_t httpStatus = HTTP_STATUS_ERROR;
        Answer answer = sendOnce(request.get(), document, resource, what, httpStatus);
        if (httpStatus == HTTP_STATUS_UNAUTHORIZED && tries < kAuthenticationTries &&
            termination_ == std::nullopt) {
            // libcups gives what it may without asking anyone (the local
            // peer's credentials, a local certificate); the program asks for
            // no password.
            if (cupsDoAuthentication(http_, "POST", resource.c_str()) == 0 &&
                httpGetAuthString(http_) != nullptr) {
                authorization_ = httpGetAuthString(http_);
                dropConnection();
                continue;
            }
        }
        if (httpStatus == HTTP_STATUS_UPGRADE_REQUIRED && !upgradeToTls_ &&
            termination_ == std::nullopt) {
            upgradeToTls_ = true;
            dropConnection();
            continue;
        }
        if (!answer.answered() && reused && mayRepeat && !callTimedOut_ && !termination_) {
            mayRepeat = false;
            dropConnection();
            continue;
        }
        // A connection that failed, or that the server closes, is made again
        // by the program before the next request, never by libcups.
        const char* closing =
            http_ == nullptr ? nullptr : httpGetField(http_, HTTP_FIELD_CONNECTION);
        if (!answer.answered() || httpStatus != HTTP_STATUS_OK ||
            httpGetState(http_) != HTTP_STATE_WAITING ||
            (closing != nullptr && strcasecmp(closing, "close") == 0)) {
            dropConnection();
        }
        endCall();
        return answer;
    }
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
    const Answer answer = exchange(std::move(request), {}, resource, what);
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
    const Answer answer = exchange(std::move(request), {}, resource_, kWhat);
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
    const Answer answer = exchange(std::move(request), {}, resource_, what);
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
    Answer answer;
    try {
        answer = exchange(std::move(request), pending_, resource_, kWhat);
    } catch (...) {
        if (!requestWentOut_) unanswered_.reset();
        throw;
    }
    if (!requestWentOut_) unanswered_.reset();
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

void PrintSystemPrinter::cancelUnanswered() {
    if (!unanswered_ || printerUri_.empty()) return;
    const std::string token = *unanswered_;
    // Over a connection of its own: the old one may still carry the request.
    dropConnection();
    const Limits saved = limits_;
    limits_.connect = kCancelTime;
    limits_.request = kCancelTime;
    std::optional<TerminationRequest> stop;
    try {
        IppMessage request = newRequest(IPP_OP_GET_JOBS, printerUri_);
        ippAddBoolean(request.get(), IPP_TAG_OPERATION, "my-jobs", 1);
        ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr,
                     "not-completed");
        addRequested(request.get(), kLeftJobAttributes);
        const Answer jobs = exchange(std::move(request), {}, resource_, "looking for the job");
        if (jobs.answered() && !failed(jobs.status)) {
            // Only a job that carries the request's token is this program's:
            // one without it (a server that does not keep it, another
            // station's job of the same name and user) is never canceled.
            // One group of attributes per job.
            std::vector<int> ours;
            int jobId = 0;
            bool marked = false;
            const auto endOfGroup = [&] {
                if (jobId > 0 && marked) ours.push_back(jobId);
                jobId = 0;
                marked = false;
            };
            for (ipp_attribute_t* attribute = ippFirstAttribute(jobs.response.get());
                 attribute != nullptr; attribute = ippNextAttribute(jobs.response.get())) {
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
            for (const int found : ours) {
                IppMessage cancel = newRequest(IPP_OP_CANCEL_JOB, printerUri_);
                ippAddInteger(cancel.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", found);
                exchange(std::move(cancel), {}, resource_, "canceling the job");
            }
        }
    } catch (const TerminationRequest& request) {
        // The end goes on; close() tries the cancel once more on the way out.
        stop = request;
    } catch (...) {
    }
    limits_ = saved;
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
    termination_.reset();
    labelStarted_ = false;
    pending_.clear();
    earlierJobs_.clear();
    connected_ = false;
    dropConnection();
}

}  // namespace kelvane
