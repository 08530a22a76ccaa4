#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/printer_device.h"

namespace kelvane {

/// A printer that keeps every byte it is given. It can refuse the open, or
/// fail one write (counted from 0 over the run) with a chosen condition.
class FakePrinterDevice : public PrinterDevice {
  public:
    PrinterResult open() override;
    PrinterResult writeByte(std::uint8_t byte) override;
    void close() override;
    void beginLabel(std::string_view data) override;
    PrinterResult endLabel() override;
    PrinterResult finishLabels() override;

    void failOpenWith(PrinterCondition condition) { openFailure_ = condition; }
    void failWriteAt(std::size_t index, PrinterCondition condition) {
        writeFailure_ = WriteFailure{index, condition};
    }

    void failEndLabelWith(PrinterCondition condition) { endFailure_ = condition; }
    /// Each label ended becomes a job, numbered from 1, as a print system's.
    void keepJobs() { keepsJobs_ = true; }
    void failFinishWith(PrinterCondition condition) { finishFailure_ = condition; }
    int finishes() const { return finishes_; }
    /// The labels as the application stated them: the data each began with,
    /// and the number of bytes taken when each ended.
    const std::vector<std::string>& labelsBegun() const { return labelsBegun_; }
    const std::vector<std::size_t>& labelEnds() const { return labelEnds_; }

    /// The bytes the printer took, in order.
    const std::string& bytes() const { return bytes_; }
    bool isOpen() const { return open_; }
    int opens() const { return opens_; }
    int closes() const { return closes_; }
    /// True when a byte was written while the device was not open.
    bool wroteWhileClosed() const { return wroteWhileClosed_; }

  private:
    struct WriteFailure {
        std::size_t index;
        PrinterCondition condition;
    };

    std::optional<PrinterCondition> openFailure_;
    std::optional<WriteFailure> writeFailure_;
    std::optional<PrinterCondition> endFailure_;
    std::optional<PrinterCondition> finishFailure_;
    bool keepsJobs_ = false;
    int finishes_ = 0;
    std::vector<std::string> labelsBegun_;
    std::vector<std::size_t> labelEnds_;
    std::string bytes_;
    std::size_t writes_ = 0;
    bool open_ = false;
    int opens_ = 0;
    int closes_ = 0;
    bool wroteWhileClosed_ = false;
};

}  // namespace kelvane
