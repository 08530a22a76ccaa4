#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane {

/// How an open or a write of the printer went, sorted into the conditions
/// that the printer port reports.
enum class PrinterCondition : std::uint8_t {
    Ok,
    Unavailable,  ///< cannot be opened, not a printer device, went away
    NotReady,     ///< not selected, busy time-out
    OutOfPaper,
    Fault,             ///< the printer reports an error or fault
    BadUnit,           ///< the driver reports a bad unit
    PermissionDenied,  ///< not allowed, or held by another program
    OtherFailure,      ///< any other failure the device reports
};

struct PrinterResult {
    PrinterCondition condition = PrinterCondition::Ok;
    std::string reason;   ///< the system's words for a failure, for --check and the logs
    int systemError = 0;  ///< the errno behind the failure, 0 when there is none
    int jobId = 0;        ///< the print system's job of a label handed over, 0 when none
    bool ok() const { return condition == PrinterCondition::Ok; }
};

/// The label printer: a character device, a raw network printer, or a
/// destination of the print system.
class PrinterDevice {
  public:
    virtual ~PrinterDevice() = default;
    /// Opens the device for writing (raw, exclusive). Called once, before the
    /// first byte.
    virtual PrinterResult open() = 0;
    /// Opens the device as a run would and, for a printer that reports its
    /// state, asks for that state too; for `--check`. Sends nothing.
    virtual PrinterResult check() { return open(); }
    /// Writes one byte, returning only when the device has taken it or failed.
    /// Serves signals while it is blocked.
    virtual PrinterResult writeByte(std::uint8_t byte) = 0;
    /// A label begins; `data` is what it carries, for a device that names a
    /// job after it. Sends nothing. Byte streams ignore it.
    virtual void beginLabel(std::string_view data) { static_cast<void>(data); }
    /// The label's last statement has ended: a device that holds each label
    /// as a job of its own hands the job over here. Byte streams ignore it.
    virtual PrinterResult endLabel() { return PrinterResult{}; }
    /// The last label of a run of labels has ended: a device that holds labels
    /// as jobs waits here until their jobs have left its queue, or one failed.
    /// Serves signals while it waits. Byte streams ignore it.
    virtual PrinterResult finishLabels() { return PrinterResult{}; }
    /// Closes the device if it is open; sends nothing. Safe to call twice.
    virtual void close() = 0;
};

}  // namespace kelvane
