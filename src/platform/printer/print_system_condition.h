#pragma once

#include <cups/ipp.h>

#include <string>
#include <vector>

#include "interfaces/printer_device.h"

namespace kelvane {

/// What the print system says about a destination before a job.
struct DestinationState {
    int state = IPP_PSTATE_IDLE;       ///< printer-state: 3 idle, 4 processing, 5 stopped
    std::vector<std::string> reasons;  ///< printer-state-reasons, as sent
    bool acceptingJobs = true;         ///< printer-is-accepting-jobs
    std::string message;               ///< printer-state-message
};

/// What the print system says about a job that was handed over.
struct JobOutcome {
    int state = IPP_JSTATE_PENDING;    ///< job-state: 3 pending ... 9 completed
    std::vector<std::string> reasons;  ///< job-state-reasons
    std::string message;               ///< job-state-message
};

/// The attributes of a Get-Printer-Attributes or Get-Job-Attributes response;
/// missing or ill-typed attributes keep the defaults above.
DestinationState readDestinationState(ipp_t* response);
JobOutcome readJobOutcome(ipp_t* response);

/// The printer condition that a destination's state shows, with the system's
/// words (state, reasons, message) as the reason; Ok when a job can be made
/// (errorNumberFor gives each condition its error):
///
///   media-empty, media-needed                                 OutOfPaper
///   offline, timed-out, a stopped queue, not accepting jobs,
///   connecting-to-device while no job is being processed      NotReady
///   media-jam, door-open, any other reason with "-error"      Fault
///
/// A reason counts with any of the suffixes "-error", "-warning" and "-report";
/// "connecting-to-device" during a job is the print server reaching the
/// printer for that job, not a failure.
PrinterResult conditionOfDestination(const DestinationState& state);

/// A job that the print server aborted or canceled is OtherFailure; one that
/// it holds until someone authenticates is PermissionDenied. A
/// pending, otherwise held, processing or completed job is Ok.
PrinterResult conditionOfJob(const JobOutcome& outcome);

/// The condition of a refused request:
///
///   client-error-not-found, client-error-gone                    Unavailable
///   client-error-forbidden, -not-authenticated, -not-authorized,
///   an authentication the program cannot give                    PermissionDenied
///   server-error-not-accepting-jobs, -printer-is-deactivated,
///   client-error-timeout                                         NotReady
///   any other status                                             OtherFailure
///
/// The status is taken as the number that came over the wire: a server may
/// send one that libcups has no name for.
PrinterCondition conditionOfIppStatus(int status);

/// The status's IPP name ("client-error-not-found"), or its number in
/// hexadecimal when it has none.
std::string ippStatusWords(int status);

/// "idle", "processing", "stopped" (or the number).
std::string printerStateWords(int state);

/// A job's state in IPP's words: "completed", "aborted", "canceled", ...
/// (or the number).
std::string jobStateWords(int state);

}  // namespace kelvane
