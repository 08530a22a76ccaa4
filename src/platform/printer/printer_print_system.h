#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/event_log.h"
#include "interfaces/printer_device.h"
#include "interfaces/signal_service.h"
#include "platform/printer/ipp_connection.h"
#include "platform/printer/print_system_condition.h"
#include "platform/printer/print_system_setting.h"

namespace kelvane {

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
/// The requests go over an IppConnection, which bounds each of them and
/// serves signals meanwhile.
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
    /// A request to the destination, with its printer-uri and user.
    IppMessage newRequest(ipp_op_t operation, const std::string& printerUri) const;
    IppAnswer exchange(IppMessage request, const std::string& resource, std::string_view what,
                       std::string_view document = {});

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
    /// The jobs of this program's user that carry `token`.
    std::vector<int> jobsWithToken(const std::string& token);
    /// The failure that a server's answer with a failing status shows.
    PrinterResult statusFailure(const IppAnswer& answer, std::string_view what) const;
    /// Sleeps about `time`, serving signals; for the wait on an earlier job.
    void pause(std::chrono::milliseconds time);

    std::string setting_;
    SignalService& signalService_;
    int wakeFd_;
    Limits limits_;
    EventLog* log_;

    IppConnection connection_;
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
};

}  // namespace kelvane
