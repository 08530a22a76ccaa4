#pragma once

#include <cups/cups.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "interfaces/event_log.h"
#include "interfaces/printer_device.h"
#include "interfaces/signal_service.h"
#include "interfaces/termination_request.h"
#include "platform/printer/print_system_condition.h"
#include "platform/printer/print_system_setting.h"

namespace kelvane {

struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppMessage = std::unique_ptr<ipp_t, IppDelete>;

/// A printer of the print system (an IPP printer, or a queue of a CUPS
/// server), reached over IPP through libcups. Each label is one Print-Job
/// request: its bytes are kept while the label is made and sent as the job's
/// document at the label's end, so a label cut short never becomes a job. A
/// label is handed over only when the server answered that request with a
/// success status over a live connection. Before each label the destination's
/// state is asked for and the earlier labels' jobs are looked at, so a label
/// that failed is reported at the next label, or at the end of the mode for
/// the last one.
///
/// The program makes every connection itself (the name lookup and the connect
/// serve signals) and gives libcups the address found, so libcups never looks
/// a name up; a connection that failed is closed and made again the same way.
/// Every wait for an answer serves signals within 0.1 s and is bounded: a
/// termination signal ends the waiting call and is thrown as
/// TerminationRequest once libcups has returned.
class PrintSystemPrinter : public PrinterDevice {
  public:
    struct Limits {
        /// Making the connection.
        std::chrono::milliseconds connect = std::chrono::seconds(5);
        /// One request without an answer.
        std::chrono::milliseconds request = std::chrono::seconds(30);
        /// The earlier label's job to leave the queue before the next is made.
        std::chrono::milliseconds previousJob = std::chrono::seconds(60);
    };

    /// `log`, when given, hears how each label's job ended.
    PrintSystemPrinter(std::string setting, SignalService& signalService, int wakeFd, Limits limits,
                       EventLog* log = nullptr);
    PrintSystemPrinter(std::string setting, SignalService& signalService, int wakeFd)
        : PrintSystemPrinter(std::move(setting), signalService, wakeFd, Limits{}) {}
    ~PrintSystemPrinter() override;
    PrintSystemPrinter(const PrintSystemPrinter&) = delete;
    PrintSystemPrinter& operator=(const PrintSystemPrinter&) = delete;

    PrinterResult open() override;
    PrinterResult check() override;
    PrinterResult writeByte(std::uint8_t byte) override;
    void beginLabel(std::string_view data) override;
    PrinterResult endLabel() override;
    PrinterResult finishLabels() override;
    void close() override;

  private:
    /// One request and its answer: the response when the server answered over
    /// the whole exchange, else the failure of the way.
    struct Answer {
        IppMessage response;
        int status = 0;  ///< the response's IPP status
        PrinterResult failure;
        bool answered() const { return response != nullptr; }
    };

    /// Connects to the print server, through the program's own name lookup
    /// and connect; the words of a failure name the server.
    PrinterResult connect();
    /// Whether the connection is there, the server has not closed it, and
    /// libcups would send the next request over it as it is.
    bool connectionLives() const;
    void dropConnection();
    /// A request to the destination, with its printer-uri and user.
    IppMessage newRequest(ipp_op_t operation, const std::string& printerUri) const;
    /// Sends `request` and `document` to `resource` and reads the answer.
    Answer exchange(IppMessage request, std::string_view document, const std::string& resource,
                    std::string_view what);
    /// Waits until the answer begins to come; false when the bound passed.
    bool awaitAnswer();
    /// Whether the answer waiting on a plain connection begins with "101
    /// Switching Protocols": the server turns the connection to TLS.
    bool answerSwitchesToTls() const;
    Answer sendOnce(ipp_t* request, std::string_view document, const std::string& resource,
                    std::string_view what, http_status_t& answerStatus);

    PrinterResult findDestination(const PrintSystemSetting& where);
    /// The destination's state, or the failure of asking for it.
    PrinterResult destinationCondition();
    /// Waits until the earlier labels' jobs have left the queue, or one of
    /// them or the destination shows a failure.
    PrinterResult settleEarlierJobs();
    std::optional<JobOutcome> askJob(int jobId, PrinterResult& failure);
    void reportJobEnd(int jobId, const JobOutcome& outcome);
    PrinterResult printLabel();
    /// Cancels, over a new connection, the job that a Print-Job request may
    /// have made though its answer never came: found by the request's token,
    /// never by its name or user alone.
    void cancelUnanswered();
    /// The failure that a server's answer with a failing status shows.
    PrinterResult statusFailure(const Answer& answer, std::string_view what) const;
    PrinterResult wayFailure(std::string_view detail, std::string_view what) const;
    /// Sleeps about `time`, serving signals; for the wait on an earlier job.
    void pause(std::chrono::milliseconds time);

    /// Arms the bound of one libcups call and takes the signals that came
    /// meanwhile: a termination is thrown after the call has returned.
    void beginCall();
    void endCall();
    static int keepWaiting(http_t* http, void* self);

    std::string setting_;
    SignalService& signalService_;
    int wakeFd_;
    Limits limits_;
    EventLog* log_;

    http_t* http_ = nullptr;
    std::string authorization_;  ///< what the server took as authentication, for new connections
    bool upgradeToTls_ = false;  ///< the server asked for TLS on its plain port
    std::string printerUri_;
    std::string resource_;
    std::string format_;
    bool connected_ = false;  ///< the destination was found: later failures are I/O errors

    std::string jobName_;
    bool labelStarted_ = false;
    std::string pending_;  ///< the label's bytes, sent at its end
    std::deque<int> earlierJobs_;
    /// A Print-Job request that went out without an answer: its token.
    std::optional<std::string> unanswered_;
    bool requestWentOut_ = false;  ///< the last exchange's request reached the connection

    std::chrono::steady_clock::time_point callDeadline_{};
    bool callTimedOut_ = false;
    std::optional<TerminationRequest> termination_;
};

}  // namespace kelvane
