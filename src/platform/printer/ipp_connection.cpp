#include "platform/printer/ipp_connection.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/printer/connection_watch.h"
#include "platform/printer/print_server_place.h"
#include "platform/printer/print_server_trust.h"
#include "platform/system/writable_wait.h"

namespace kelvane {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

/// How often a wait inside libcups comes back to look at signals and its bound.
constexpr double kWaitSliceSeconds = 0.1;
/// libcups's own count of the connect's time ends this much after the
/// program's bound, which its ConnectionWatch holds to the millisecond.
constexpr milliseconds kConnectCountAfter{500};
/// More than any IPP answer that the program asks for (a few attributes of a
/// printer or of the user's jobs): a server that sends more is refused.
constexpr std::uint64_t kMaxAnswerBytes = 4 * 1024 * 1024;
constexpr std::string_view kTooLargeWords = "an answer of more than 4 MB";
/// An answer's HTTP head: a few fields, never near this.
constexpr std::uint64_t kMaxHeadBytes = 256 * 1024;
constexpr std::string_view kHeadTooLargeWords = "an answer whose head is more than 256 KB";
constexpr std::string_view kConnectTimeoutWords =
    "connection timed out: no answer within the connect time";
/// The document is handed to libcups in pieces of at most this size.
constexpr std::size_t kPieceSize = 4096;

// The program runs at a terminal that is its operator's: libcups must never
// ask there for a password. A server that wants one refuses the request.
const char* noPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

/// The condition of a refused HTTP request.
PrinterCondition conditionOfHttpStatus(http_status_t status) {
    switch (status) {
        // A server that asks for authentication is refused (70): the program
        // offers no credential, so that none of this machine's (its
        // scheduler's local certificate, the peer's credentials) ever reaches
        // a server that only stands on the port.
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

std::string lastWords(const char* prefix) {
    const char* words = cupsLastErrorString();
    return std::string(prefix) + (words == nullptr || *words == '\0' ? "no connection" : words);
}

}  // namespace

IppConnection::IppConnection(std::string setting, SignalService& signalService, int wakeFd,
                             IppBounds bounds)
    : setting_(std::move(setting)),
      signalService_(signalService),
      wakeFd_(wakeFd),
      bounds_(bounds) {
    cupsSetPasswordCB2(noPassword, nullptr);
}

IppConnection::~IppConnection() { drop(); }

void IppConnection::drop() {
    if (http_ != nullptr) httpClose(http_);
    http_ = nullptr;
    trusted_ = false;
}

void IppConnection::beginCall() {
    if (signalService_.pending()) signalService_.serve();
    callDeadline_ = Clock::now() + bounds_.request;
    callTimedOut_ = false;
    callCut_ = false;
}

void IppConnection::endCall() {
    if (termination_) {
        const TerminationRequest request = *termination_;
        termination_.reset();
        throw request;
    }
    // A signal that came while libcups did not look is served now.
    if (signalService_.pending()) signalService_.serve();
}

int IppConnection::keepWaiting(http_t*, void* self) {
    auto& connection = *static_cast<IppConnection*>(self);
    // The read that gives up fails with this: a read of TLS records then
    // fails instead of being tried again (EINTR or EAGAIN would be).
    const auto giveUp = [] {
        errno = ETIMEDOUT;
        return 0;
    };
    // Nothing may be thrown through libcups: a termination is kept for
    // endCall, and the call is given up at once, and at every later look.
    if (connection.termination_ || connection.callTimedOut_) return giveUp();
    try {
        if (connection.signalService_.pending()) connection.signalService_.serve();
    } catch (const TerminationRequest& request) {
        connection.termination_ = request;
        return giveUp();
    } catch (...) {
        return giveUp();
    }
    if (Clock::now() >= connection.callDeadline_) {
        connection.callTimedOut_ = true;
        return giveUp();
    }
    return 1;
}

bool IppConnection::connectionLives() const {
    // A connection left by a termination before it met the site's trust is
    // never used, not even for the cancel on the way out.
    if (http_ == nullptr || !trusted_) return false;
    // libcups's httpPost makes a connection again by itself, TLS and all,
    // and so past the site's trust, when the last answer was an error or a
    // failing HTTP status: such a connection is never used again.
    const http_status_t last = httpGetStatus(http_);
    if (last == HTTP_STATUS_ERROR || last >= HTTP_STATUS_BAD_REQUEST) return false;
    // A server closes a connection that stood idle (the operator may type for
    // minutes): the end of its stream waits there, unread, or its last words
    // (a TLS close, an unasked "408") that no request of the next may be
    // taken for. Only a connection with nothing waiting is used again.
    char byte = 0;
    const ssize_t peeked = ::recv(httpGetFd(http_), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return httpGetReady(http_) == 0 && peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

std::string IppConnection::noHandshakeWords() const {
    return "no answer to the TLS handshake within " +
           std::to_string(bounds_.connect.count() / 1000) + " s";
}

std::optional<std::string> IppConnection::watchedConnect(Clock::time_point deadline, bool upgrade) {
    if (signalService_.pending()) signalService_.serve();
    int failed = 0;
    ConnectionWatch::End end = ConnectionWatch::End::None;
    bool connected = false;
    {
        ConnectionWatch watch(http_, wakeFd_, signalService_, deadline, kMaxAnswerBytes);
        if (upgrade) {
            failed = httpEncryption(http_, HTTP_ENCRYPTION_REQUIRED);
        } else {
            // One attempt for the whole bound, which a server far away needs;
            // the watch ends it at a stop.
            const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
            failed = httpReconnect2(http_, static_cast<int>((left + kConnectCountAfter).count()),
                                    watch.cancel());
        }
        end = watch.end();
        connected = watch.connectedAtEnd();
    }
    // A termination that came meanwhile ends the run here.
    if (signalService_.pending()) signalService_.serve();
    switch (end) {
        case ConnectionWatch::End::None:
            if (failed == 0) return std::nullopt;
            return lastWords(upgrade ? "no TLS: " : "");
        case ConnectionWatch::End::Deadline:
            return connected ? noHandshakeWords() : std::string(kConnectTimeoutWords);
        case ConnectionWatch::End::TooLarge:
            return "more than 4 MB in the TLS handshake";
        case ConnectionWatch::End::Stop:
            break;
    }
    return lastWords("");
}

PrinterResult IppConnection::connect() {
    if (http_ != nullptr) {
        if (connectionLives()) return PrinterResult{};
        drop();
    }
    const std::optional<ServerPlace> server = serverOf(setting_);
    if (!server) {
        return PrinterResult{PrinterCondition::Unavailable,
                             setting_ + ": the printer's address is malformed"};
    }
    const auto unavailable = [&](const std::string& why) {
        return PrinterResult{PrinterCondition::Unavailable, setting_ + server->words + ": " + why};
    };
    // The connect's bound holds for the program's connection, libcups's and
    // the TLS handshake together.
    const auto deadline = Clock::now() + bounds_.connect;
    http_addrlist_t found{};
    if (std::optional<std::string> why =
            findAddress(*server, bounds_.connect, wakeFd_, signalService_, found)) {
        return unavailable(*why);
    }
    http_addrlist_t* address = server->host.starts_with("/") ? nullptr : &found;
    // The connection is made unconnected first, so that its waits serve
    // signals (keepWaiting) from its first attempt on, bounded by the
    // connect's own time. libcups's connect and TLS handshake look at no
    // callback: a ConnectionWatch ends them at a stop or at the bound.
    http_ = httpConnect2(server->host.c_str(), server->port, address, AF_UNSPEC, server->encryption,
                         1, 0, nullptr);
    if (http_ == nullptr) return unavailable("no connection");
    httpSetTimeout(http_, kWaitSliceSeconds, keepWaiting, this);
    const auto requestDeadline = callDeadline_;
    callDeadline_ = std::min(callDeadline_, deadline);
    // libcups makes TLS within the reconnect for ipps, for port 443 and for
    // a required encryption.
    std::optional<std::string> failure = watchedConnect(deadline, false);
    // A server that wants TLS on its plain port gets it on the open
    // connection, within the same bound.
    if (!failure && upgradeToTls_) failure = watchedConnect(deadline, true);
    callDeadline_ = requestDeadline;
    if (failure) {
        drop();
        callTimedOut_ = false;  // the connect's time, not the request's
        // A termination that a wait took is thrown by the request's endCall.
        return unavailable(*failure);
    }
    // Every connection is made here, so every TLS session, the upgraded one
    // too, meets the site's trust before a request goes out.
    if (std::optional<PrinterResult> refused = untrustedServer(http_, setting_, untiedPin_)) {
        drop();
        return *refused;
    }
    trusted_ = true;
    return PrinterResult{};
}

PrinterResult IppConnection::wayFailure(std::string_view detail, std::string_view what) const {
    if (callTimedOut_) {
        return PrinterResult{PrinterCondition::NotReady,
                             setting_ + ": no answer within " +
                                 std::to_string(bounds_.request.count() / 1000) + " s while " +
                                 std::string(what)};
    }
    return PrinterResult{PrinterCondition::OtherFailure,
                         setting_ + ": " + std::string(detail) + " while " + std::string(what)};
}

bool IppConnection::awaitAnswer() {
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

bool IppConnection::send(ipp_t* request, std::string_view document, const std::string& resource,
                         std::string_view& failedPart) {
    failedPart = "the request could not be sent";
    // No "Expect: 100-continue": libcups would wait a whole second for it.
    httpClearFields(http_);
    httpSetField(http_, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
    httpSetLength(http_, ippLength(request) + document.size());
    if (httpPost(http_, resource.c_str()) != 0) return false;
    requestWentOut_ = true;
    ippSetState(request, IPP_STATE_IDLE);
    for (ipp_state_t state = IPP_STATE_IDLE; state != IPP_STATE_DATA;) {
        state = ippWrite(http_, request);
        if (state == IPP_STATE_ERROR) return false;
    }
    for (std::size_t at = 0; at < document.size(); at += kPieceSize) {
        const std::string_view piece = document.substr(at, kPieceSize);
        if (httpWrite2(http_, piece.data(), piece.size()) < 0) {
            failedPart = "the label could not be sent";
            return false;
        }
    }
    return httpFlushWrite(http_) >= 0;
}

std::optional<PrinterResult> IppConnection::readStatus(http_status_t& status) {
    status = HTTP_STATUS_CONTINUE;
    const bool wasEncrypted = httpIsEncrypted(http_) != 0;
    // An interim "100 Continue" comes before the answer. libcups makes the
    // TLS session of a "101 Switching Protocols" inside httpUpdate, with its
    // handshake that looks at no callback: the exchange's watch bounds it.
    for (int interim = 0; interim < 3 && status == HTTP_STATUS_CONTINUE; ++interim) {
        status = httpUpdate(http_);
        // A server may switch a plain connection to TLS in its answer ("101
        // Switching Protocols"), and libcups then makes the session by
        // itself: nothing more is read over it until it meets the trust.
        if (!wasEncrypted && httpIsEncrypted(http_) != 0) {
            if (std::optional<PrinterResult> refused =
                    untrustedServer(http_, setting_, untiedPin_)) {
                return refused;
            }
        }
    }
    return std::nullopt;
}

IppAnswer IppConnection::sendOnce(ipp_t* request, std::string_view document,
                                  const std::string& resource, std::string_view what,
                                  http_status_t& answerStatus) {
    answerStatus = HTTP_STATUS_ERROR;
    ConnectionWatch::End end = ConnectionWatch::End::None;
    bool headTooLarge = false;
    IppAnswer answer;
    {
        // However the server sends (a byte at a time, or without end), the
        // exchange ends at its bound or at a stop.
        ConnectionWatch watch(http_, wakeFd_, signalService_, callDeadline_, kMaxHeadBytes);
        answer = talk(request, document, resource, what, answerStatus, watch);
        end = watch.end();
        headTooLarge = watch.byteLimit() == kMaxHeadBytes;
    }
    if (end == ConnectionWatch::End::None) return answer;
    // The socket was shut down: the connection is not used again.
    callCut_ = true;
    if (answer.answered()) return answer;
    if (end == ConnectionWatch::End::Deadline) callTimedOut_ = true;
    const std::string_view tooLarge = headTooLarge ? kHeadTooLargeWords : kTooLargeWords;
    answer.failure =
        wayFailure(end == ConnectionWatch::End::TooLarge ? tooLarge : "no answer", what);
    return answer;
}

IppAnswer IppConnection::talk(ipp_t* request, std::string_view document,
                              const std::string& resource, std::string_view what,
                              http_status_t& answerStatus, ConnectionWatch& watch) {
    const auto broken = [&](const std::string& words) {
        const int error = httpError(http_);
        IppAnswer answer;
        answer.failure = wayFailure(error != 0 ? std::strerror(error) : words, what);
        return answer;
    };
    if (std::string_view failedPart; !send(request, document, resource, failedPart)) {
        return broken(std::string(failedPart));
    }
    if (!awaitAnswer()) return broken("no answer");
    http_status_t status = HTTP_STATUS_CONTINUE;
    if (std::optional<PrinterResult> refused = readStatus(status)) {
        IppAnswer answer;
        answer.failure = *refused;
        return answer;
    }
    answerStatus = status;
    if (status == HTTP_STATUS_ERROR || status == HTTP_STATUS_CONTINUE) {
        return broken("the connection closed without an answer");
    }
    if (status != HTTP_STATUS_OK) {
        IppAnswer answer;
        answer.failure = PrinterResult{conditionOfHttpStatus(status),
                                       setting_ + ": HTTP " + std::to_string(status) + " " +
                                           httpStatus(status) + " while " + std::string(what)};
        return answer;
    }
    // The head is in: the answer as a whole may be larger.
    watch.limitBytes(kMaxAnswerBytes);
    IppMessage response(ippNew());
    for (ipp_state_t state = IPP_STATE_IDLE; state != IPP_STATE_DATA;) {
        state = ippRead(http_, response.get());
        if (state == IPP_STATE_ERROR) return broken("the answer broke off");
    }
    // An answer to another request is not this one's: the stream is out of step.
    if (ippGetRequestId(response.get()) != ippGetRequestId(request)) {
        callCut_ = true;
        return broken("an answer to another request (request-id " +
                      std::to_string(ippGetRequestId(response.get())) + ", not " +
                      std::to_string(ippGetRequestId(request)) + ")");
    }
    IppAnswer answer;
    answer.status = static_cast<int>(ippGetStatusCode(response.get()));
    answer.response = std::move(response);
    return answer;
}

bool IppConnection::retryAfter(http_status_t httpStatus, const IppAnswer& answer, bool reused,
                               bool& mayRepeat) {
    if (termination_ || callCut_) return false;
    if (httpStatus == HTTP_STATUS_UPGRADE_REQUIRED && !upgradeToTls_) {
        upgradeToTls_ = true;
        return true;
    }
    if (!answer.answered() && reused && mayRepeat && !callTimedOut_) {
        mayRepeat = false;
        return true;
    }
    return false;
}

void IppConnection::dropUnlessReusable(const IppAnswer& answer, http_status_t httpStatus) {
    // A connection that failed, or that the server closes, is made again
    // by the program before the next request, never by libcups.
    const char* closing = http_ == nullptr ? nullptr : httpGetField(http_, HTTP_FIELD_CONNECTION);
    if (callCut_ || !answer.answered() || httpStatus != HTTP_STATUS_OK ||
        httpGetState(http_) != HTTP_STATE_WAITING ||
        (closing != nullptr && strcasecmp(closing, "close") == 0)) {
        drop();
    }
}

IppAnswer IppConnection::exchange(IppMessage request, std::string_view document,
                                  const std::string& resource, std::string_view what) {
    beginCall();
    requestWentOut_ = false;
    // A request that reads only may go again over a new connection when the
    // one it went over broke without an answer; a job's request never does.
    bool mayRepeat = ippGetOperation(request.get()) != IPP_OP_PRINT_JOB;
    while (true) {
        const bool reused = http_ != nullptr;
        if (PrinterResult connection = connect(); !connection.ok()) {
            // A certificate refused during a run stays a refusal (70).
            if (destinationFound_ && connection.condition != PrinterCondition::PermissionDenied) {
                connection.condition = PrinterCondition::OtherFailure;
            }
            IppAnswer answer;
            answer.failure = connection;
            // A termination that the connect's waits took ends the run here.
            endCall();
            return answer;
        }
        http_status_t httpStatus = HTTP_STATUS_ERROR;
        IppAnswer answer = sendOnce(request.get(), document, resource, what, httpStatus);
        if (retryAfter(httpStatus, answer, reused, mayRepeat)) {
            drop();
            continue;
        }
        dropUnlessReusable(answer, httpStatus);
        endCall();
        return answer;
    }
}

}  // namespace kelvane
