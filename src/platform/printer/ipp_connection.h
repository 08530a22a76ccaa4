#pragma once

#include <cups/cups.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "interfaces/printer_device.h"
#include "interfaces/signal_service.h"
#include "interfaces/termination_request.h"
#include "platform/printer/connection_watch.h"

namespace kelvane {

struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppMessage = std::unique_ptr<ipp_t, IppDelete>;

/// One request and its answer: the response when the server answered over
/// the whole exchange, else the failure of the way.
struct IppAnswer {
    IppMessage response;
    int status = 0;  ///< the response's IPP status
    PrinterResult failure;
    bool answered() const { return response != nullptr; }
};

/// The bounds of an exchange with the print server.
struct IppBounds {
    /// Making the connection.
    std::chrono::milliseconds connect = std::chrono::seconds(5);
    /// One request without an answer.
    std::chrono::milliseconds request = std::chrono::seconds(30);
};

/// The connection to the print server of a print system setting, over which
/// requests go one at a time through libcups.
///
/// The program makes every connection itself (the name lookup and the connect
/// serve signals) and gives libcups the address found, so libcups never looks
/// a name up; a connection that failed is closed and made again the same way,
/// and every TLS session meets the site's trust before a request goes over
/// it. Every wait for an answer serves signals and is bounded: a termination
/// signal ends the waiting call and is thrown as TerminationRequest once
/// libcups has returned.
class IppConnection {
  public:
    IppConnection(std::string setting, SignalService& signalService, int wakeFd, IppBounds bounds);
    ~IppConnection();
    IppConnection(const IppConnection&) = delete;
    IppConnection& operator=(const IppConnection&) = delete;

    /// Sends `request` and `document` to `resource` and reads the answer,
    /// connecting first when there is no live connection; `what` names the
    /// request in the words of a failure.
    IppAnswer exchange(IppMessage request, std::string_view document, const std::string& resource,
                       std::string_view what);
    /// Closes the connection; the next exchange makes a new one.
    void drop();

    /// Once the destination is found, a connection that fails is an I/O
    /// error of the run, no longer a printer that cannot be had.
    void setDestinationFound(bool found) { destinationFound_ = found; }
    const IppBounds& bounds() const { return bounds_; }
    void setBounds(IppBounds bounds) { bounds_ = bounds; }
    /// Whether the last exchange's request reached the connection: the server
    /// may have acted on it though no answer came.
    bool requestWentOut() const { return requestWentOut_; }
    /// Forgets a termination that a wait took and that was not thrown.
    void forgetTermination() { termination_.reset(); }
    /// What the check says of the pin without a host that let the server of
    /// the last TLS session in; empty when none did.
    const std::string& untiedPin() const { return untiedPin_; }

  private:
    /// Connects to the print server, through the program's own name lookup
    /// and connect; the words of a failure name the server.
    PrinterResult connect();
    /// Whether the connection is there, the server has not closed it, and
    /// libcups would send the next request over it as it is.
    bool connectionLives() const;
    /// libcups's connect and the TLS it makes there (ipps, port 443), or
    /// (`upgrade`) the TLS that a server asked for on its plain port, watched
    /// until `deadline`; the words of the failure, if any.
    std::optional<std::string> watchedConnect(std::chrono::steady_clock::time_point deadline,
                                              bool upgrade);
    std::string noHandshakeWords() const;
    /// Waits until the answer begins to come; false when the bound passed.
    bool awaitAnswer();
    /// Sends the request's head, its attributes and the document.
    bool send(ipp_t* request, std::string_view document, const std::string& resource,
              std::string_view& failedPart);
    /// Reads the HTTP answer's status, watching a TLS session that the server
    /// starts in it; the trust's refusal of such a session, if any.
    std::optional<PrinterResult> readStatus(http_status_t& status);
    /// One exchange over the connection as it is, watched to its bound.
    IppAnswer sendOnce(ipp_t* request, std::string_view document, const std::string& resource,
                       std::string_view what, http_status_t& answerStatus);
    IppAnswer talk(ipp_t* request, std::string_view document, const std::string& resource,
                   std::string_view what, http_status_t& answerStatus, ConnectionWatch& watch);
    /// Whether the exchange goes again over a new connection after `httpStatus`.
    bool retryAfter(http_status_t httpStatus, const IppAnswer& answer, bool reused,
                    bool& mayRepeat);
    /// Closes a connection that failed or that the server closes.
    void dropUnlessReusable(const IppAnswer& answer, http_status_t httpStatus);
    PrinterResult wayFailure(std::string_view detail, std::string_view what) const;

    /// Arms the bound of one libcups call and takes the signals that came
    /// meanwhile: a termination is thrown after the call has returned.
    void beginCall();
    void endCall();
    static int keepWaiting(http_t* http, void* self);

    std::string setting_;
    SignalService& signalService_;
    int wakeFd_;
    IppBounds bounds_;

    http_t* http_ = nullptr;
    bool upgradeToTls_ = false;  ///< the server asked for TLS on its plain port
    bool destinationFound_ = false;
    bool requestWentOut_ = false;  ///< the last exchange's request reached the connection
    std::string untiedPin_;
    bool trusted_ = false;  ///< the connection met the site's trust (connect)

    std::chrono::steady_clock::time_point callDeadline_{};
    bool callTimedOut_ = false;
    bool callCut_ = false;  ///< the call's connection was cut or out of step: never used again
    std::optional<TerminationRequest> termination_;
};

}  // namespace kelvane
