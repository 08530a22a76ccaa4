/*
 * Acts as a printer in memory: bytes taken pile up in one string, label ends are kept as offsets
 * into it, and failures set beforehand come back as results instead of exceptions.
 */
#include "fakes/fake_printer_device.h"

namespace kelvane {

PrinterResult FakePrinterDevice::open() {
    ++opens_;
    if (openFailure_) return PrinterResult{*openFailure_, "refused by the test"};
    open_ = true;
    return PrinterResult{};
}

PrinterResult FakePrinterDevice::writeByte(std::uint8_t byte) {
    if (!open_) wroteWhileClosed_ = true;
    // Counts failed writes too, so the chosen index is hit once and a retry of the same byte goes
    // through.
    const std::size_t index = writes_++;
    if (writeFailure_ && writeFailure_->index == index) {
        return PrinterResult{writeFailure_->condition, "failed by the test"};
    }
    bytes_.push_back(static_cast<char>(byte));
    return PrinterResult{};
}

void FakePrinterDevice::beginLabel(std::string_view data) { labelsBegun_.emplace_back(data); }

PrinterResult FakePrinterDevice::endLabel() {
    labelEnds_.push_back(bytes_.size());
    if (endFailure_) return PrinterResult{*endFailure_, "failed by the test"};
    PrinterResult handed;
    if (keepsJobs_) handed.jobId = static_cast<int>(labelEnds_.size());
    return handed;
}

PrinterResult FakePrinterDevice::finishLabels() {
    ++finishes_;
    if (finishFailure_) return PrinterResult{*finishFailure_, "job failed by the test"};
    return PrinterResult{};
}

void FakePrinterDevice::close() {
    // Counts only the close of an open device, so closing twice adds one.
    if (open_) ++closes_;
    open_ = false;
}

}  // namespace kelvane
