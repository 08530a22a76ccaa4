#pragma once

#include <cstdint>
#include <initializer_list>
#include <source_location>
#include <span>
#include <string_view>

#include "devices/before_wait.h"
#include "interfaces/printer_device.h"

namespace kelvane {

/// The label printer's port: the print column, line breaking at 80 printable
/// bytes, CR LF line ends, one byte per write, opened by the first byte.
class PrinterPort {
  public:
    /// `PrinterWidth`: the printable bytes on one printer line.
    static constexpr std::uint8_t kPrinterWidth = 80;

    PrinterPort(PrinterDevice& device, BeforeWait& beforeWait);

    /// Sends one printer statement. A failure throws FatalError at `site`.
    void printItems(std::span<const std::string_view> items, bool lineEnd,
                    std::source_location site = std::source_location::current());
    void printItems(std::initializer_list<std::string_view> items, bool lineEnd,
                    std::source_location site = std::source_location::current()) {
        printItems(std::span<const std::string_view>(items.begin(), items.size()), lineEnd, site);
    }

    /// The boundaries of one label, passed on to the device: `beginLabel`
    /// before its first statement (nothing is sent), `endLabel` after its
    /// last. A failure that the device reports at the end throws FatalError at
    /// `site`.
    void beginLabel(std::string_view data);
    void endLabel(std::source_location site = std::source_location::current());
    /// The last label of a mode has been sent: a device that made it a job is
    /// waited for until its jobs have left its queue, the screen brought up to
    /// date first. A failure that it reports throws FatalError at `site`.
    void finishLabels(std::source_location site = std::source_location::current());
    /// The print system's job of the label ended last, 0 when there is none.
    int labelJob() const { return labelJob_; }

    /// Closes the device if it was opened; sends nothing.
    void close();

    bool isOpen() const { return open_; }
    std::uint8_t column() const { return column_; }

  private:
    /// One printItems call: where the application called it, and whether the
    /// screen has been brought up to date for it yet.
    struct Statement {
        const std::source_location& site;
        bool screenUpToDate = false;
    };

    void sendLineEnd(Statement& statement);
    /// The character rule for one byte; `lineEndLf` marks the LF of a line end.
    void characterPath(std::uint8_t byte, bool lineEndLf, Statement& statement);
    /// Hands one byte to the device, opening it first if needed.
    void write(std::uint8_t byte, Statement& statement);
    void openDevice(const Statement& statement);

    PrinterDevice& device_;
    BeforeWait& beforeWait_;
    bool open_ = false;
    std::uint8_t column_ = 0;
    bool crFlag_ = false;
    int labelJob_ = 0;
};

/// The error number that the printer port raises for a condition (0 for Ok).
int errorNumberFor(PrinterCondition condition);

}  // namespace kelvane
