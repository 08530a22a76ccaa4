#pragma once

#include <cups/cups.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "interfaces/attention.h"
#include "interfaces/printer_device.h"
#include "interfaces/termination_request.h"
#include "platform/printer/print_system_condition.h"
#include "platform/printer/print_system_setting.h"

namespace kelvane {

/// A printer of the print system (an IPP printer, or a queue of a CUPS
/// server), reached through libcups. Each label is one job: the job is made
/// when the label's first byte comes, the label's bytes are its one document,
/// and the document is closed at the label's end. Before each job the
/// destination's state is asked for and the earlier labels' jobs are looked
/// at, so a label that failed is reported at the next label at the latest.
///
/// Every wait inside libcups is bounded and serves signals meanwhile: a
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

    PrintSystemPrinter(std::string setting, Attention& attention, int wakeFd, Limits limits);
    PrintSystemPrinter(std::string setting, Attention& attention, int wakeFd)
        : PrintSystemPrinter(std::move(setting), attention, wakeFd, Limits{}) {}
    ~PrintSystemPrinter() override;
    PrintSystemPrinter(const PrintSystemPrinter&) = delete;
    PrintSystemPrinter& operator=(const PrintSystemPrinter&) = delete;

    PrinterResult open() override;
    PrinterResult check() override;
    PrinterResult writeByte(std::uint8_t byte) override;
    void beginLabel(std::string_view data) override;
    PrinterResult endLabel() override;
    void close() override;

  private:
    /// Why the print server cannot be reached, in the system's words; nothing
    /// when a connection to it is made.
    std::optional<std::string> unreachable(const PrintSystemSetting& where);
    PrinterResult connect(const PrintSystemSetting& where);
    PrinterResult findDestination(const PrintSystemSetting& where);
    PrinterResult pickFormat();
    /// The destination's state, or the failure of asking for it.
    PrinterResult destinationCondition();
    /// Waits until the earlier labels' jobs have left the queue, or one of
    /// them or the destination shows a failure.
    PrinterResult settleEarlierJobs();
    std::optional<JobOutcome> askJob(int jobId, PrinterResult& failure);
    PrinterResult startJob();
    PrinterResult sendPending();
    /// The failure of a request that the server answered or not.
    PrinterResult requestFailure(int status, std::string_view what) const;
    /// Sleeps about `time`, serving signals; for the wait on an earlier job.
    void pause(std::chrono::milliseconds time);

    /// Arms the bound of one libcups call and takes the signals that came
    /// meanwhile: a termination is thrown after the call has returned. It may
    /// throw itself, so it comes before a request is made that libcups is to
    /// own and free.
    void beginCall();
    void endCall();
    static int keepWaiting(http_t* http, void* self);

    std::string setting_;
    Attention& attention_;
    int wakeFd_;
    Limits limits_;

    http_t* http_ = nullptr;
    cups_dest_t* dest_ = nullptr;
    cups_dinfo_t* info_ = nullptr;
    std::string printerUri_;
    std::string resource_;
    std::string format_;
    bool connected_ = false;  ///< the destination was found: later failures are I/O errors

    std::string jobName_;
    int jobId_ = 0;  ///< the open job, 0 when none
    bool documentOpen_ = false;
    std::string pending_;
    std::deque<int> earlierJobs_;

    std::chrono::steady_clock::time_point callDeadline_{};
    bool callTimedOut_ = false;
    std::optional<TerminationRequest> termination_;
};

}  // namespace kelvane
