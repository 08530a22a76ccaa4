#include "devices/printer_port.h"

#include "devices/program_end_requests.h"
#include "interfaces/ascii.h"

namespace kelvane {

namespace {

using ascii::kBackspace;
using ascii::kCarriageReturn;
using ascii::kLineFeed;

bool isPrintable(std::uint8_t byte) { return byte >= ascii::kBlank; }

// A failed write or job ends the program with the condition's error, at the
// statement that the byte or the label belongs to.
void throwIfFailed(const PrinterResult& result, const std::source_location& site) {
    if (!result.ok()) {
        throw FatalError::at(errorNumberFor(result.condition), site, FailedDevice::Printer,
                             result.reason, result.systemError);
    }
}

}  // namespace

int errorNumberFor(PrinterCondition condition) {
    switch (condition) {
        case PrinterCondition::Ok:
            return 0;
        case PrinterCondition::Unavailable:
            return error::kDeviceUnavailable;
        case PrinterCondition::NotReady:
            return error::kDeviceTimeout;
        case PrinterCondition::OutOfPaper:
            return error::kOutOfPaper;
        case PrinterCondition::Fault:
            return error::kDeviceFault;
        case PrinterCondition::BadUnit:
            return error::kDeviceUnavailable;
        case PrinterCondition::PermissionDenied:
            return error::kPermissionDenied;
        case PrinterCondition::OtherFailure:
            return error::kDeviceIoError;
    }
    return error::kDeviceIoError;
}

PrinterPort::PrinterPort(PrinterDevice& device, BeforeWait& beforeWait)
    : device_(device), beforeWait_(beforeWait) {}

void PrinterPort::printItems(std::span<const std::string_view> items, bool lineEnd,
                             std::source_location site) {
    Statement statement{site};
    for (const std::string_view item : items) {
        // The fit rule counts every byte of the item, control bytes too; at
        // column 0 any item fits, and an empty one fits everywhere.
        if (column_ > 0 && item.size() > static_cast<std::size_t>(kPrinterWidth - column_)) {
            sendLineEnd(statement);
        }
        for (const char c : item) {
            characterPath(static_cast<std::uint8_t>(c), false, statement);
        }
    }
    if (lineEnd) sendLineEnd(statement);
}

void PrinterPort::beginLabel(std::string_view data) { device_.beginLabel(data); }

void PrinterPort::endLabel(std::source_location site) {
    labelJob_ = 0;
    // A label that sent nothing left the device closed: there is nothing to end.
    if (!open_) return;
    const PrinterResult result = device_.endLabel();
    throwIfFailed(result, site);
    labelJob_ = result.jobId;
}

void PrinterPort::finishLabels(std::source_location site) {
    // Only a printer that made the last label a job has jobs to wait for.
    if (!open_ || labelJob_ == 0) return;
    // The wait may be long (or fail), so the screen is shown first.
    beforeWait_.beforeWait();
    throwIfFailed(device_.finishLabels(), site);
}

void PrinterPort::close() {
    if (!open_) return;
    open_ = false;
    device_.close();
}

void PrinterPort::sendLineEnd(Statement& statement) {
    // The CR brings its own LF, so the line end's LF is held back by the CR flag.
    characterPath(kCarriageReturn, false, statement);
    characterPath(kLineFeed, true, statement);
}

void PrinterPort::characterPath(std::uint8_t byte, bool lineEndLf, Statement& statement) {
    if (isPrintable(byte)) {
        ++column_;
    } else if (byte == kCarriageReturn) {
        column_ = 0;
    } else if (byte == kBackspace && column_ > 0) {
        --column_;
    }
    if (!(lineEndLf && crFlag_)) write(byte, statement);
    crFlag_ = false;
    if (byte == kCarriageReturn) {
        crFlag_ = true;
        write(kLineFeed, statement);
    }
    // The automatic line end stands right after the 80th printable byte.
    if (isPrintable(byte) && column_ >= kPrinterWidth) {
        characterPath(kCarriageReturn, false, statement);
    }
}

void PrinterPort::write(std::uint8_t byte, Statement& statement) {
    if (!statement.screenUpToDate) {
        // The printer may block (or fail), so the screen is shown first.
        statement.screenUpToDate = true;
        beforeWait_.beforeWait();
    }
    if (!open_) openDevice(statement);
    throwIfFailed(device_.writeByte(byte), statement.site);
}

void PrinterPort::openDevice(const Statement& statement) {
    const PrinterResult result = device_.open();
    if (!result.ok()) {
        // Any failure to open is "Device unavailable", except a refusal to
        // let this user or this program have the printer.
        const int number = result.condition == PrinterCondition::PermissionDenied
                               ? error::kPermissionDenied
                               : error::kDeviceUnavailable;
        throw FatalError::at(number, statement.site, FailedDevice::Printer, result.reason,
                             result.systemError);
    }
    open_ = true;
}

}  // namespace kelvane
