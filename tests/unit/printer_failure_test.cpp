/*
 * Checks how a failed write is sorted into a printer condition from its error number and, where
 * there is one, the printer's status byte. Each table row goes through sortWriteFailure once, with
 * the same device name. The reason must start with that name, and the error number must come back
 * unchanged.
 */
#include "platform/printer/printer_failure.h"

#include <gtest/gtest.h>
#include <linux/lp.h>

#include <cerrno>
#include <optional>

namespace kelvane {
namespace {

// LP_PERRORP is active low: the bit is set while there is no error. A healthy printer therefore
// has it set, and kErrorLine below is the healthy value without it. kOffLine likewise lacks the
// select bit.
constexpr int kHealthy = LP_PSELECD | LP_PERRORP | LP_PBUSY;
constexpr int kPaperOut = kHealthy | LP_POUTPA;
constexpr int kOffLine = LP_PERRORP | LP_PBUSY;
constexpr int kErrorLine = LP_PSELECD | LP_PBUSY;

struct SortCase {
    const char* what;
    int error;
    std::optional<int> status;
    PrinterCondition condition;
};

// Status bits refine EIO and EAGAIN, but ENODEV stays Unavailable even with the error line active.
// A status of LP_POUTPA alone reads as off-line and error too, and paper out wins.
TEST(PrinterWriteFailure, IsSortedByTheStatusLinesFirstThenByTheError) {
    const SortCase cases[] = {
        {"I/O error, no status", EIO, std::nullopt, PrinterCondition::OtherFailure},
        {"I/O error, printer fine", EIO, kHealthy, PrinterCondition::OtherFailure},
        {"I/O error, paper out", EIO, kPaperOut, PrinterCondition::OutOfPaper},
        {"I/O error, off-line", EIO, kOffLine, PrinterCondition::NotReady},
        {"I/O error, error line", EIO, kErrorLine, PrinterCondition::Fault},
        {"paper out beats off-line", EIO, LP_POUTPA, PrinterCondition::OutOfPaper},
        {"lp's own paper-out", ENOSPC, std::nullopt, PrinterCondition::OutOfPaper},
        {"time-out", EAGAIN, std::nullopt, PrinterCondition::NotReady},
        {"time-out, paper out", EAGAIN, kPaperOut, PrinterCondition::OutOfPaper},
        {"network time-out", ETIMEDOUT, std::nullopt, PrinterCondition::NotReady},
        {"unplugged", ENODEV, kErrorLine, PrinterCondition::Unavailable},
        {"no device behind the node", ENXIO, std::nullopt, PrinterCondition::Unavailable},
        {"write protected", EROFS, std::nullopt, PrinterCondition::PermissionDenied},
        {"not allowed", EPERM, kHealthy, PrinterCondition::PermissionDenied},
        {"dropped connection", EPIPE, std::nullopt, PrinterCondition::OtherFailure},
        {"reset connection", ECONNRESET, std::nullopt, PrinterCondition::OtherFailure},
        {"anything else", EINVAL, std::nullopt, PrinterCondition::OtherFailure},
    };
    for (const SortCase& c : cases) {
        const PrinterResult result = sortWriteFailure(c.error, c.status, "/dev/lp0");
        EXPECT_EQ(result.condition, c.condition) << c.what;
        // rfind from position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(result.reason.rfind("/dev/lp0: ", 0), 0u) << c.what;
        EXPECT_EQ(result.systemError, c.error) << c.what;
    }
}

}  // namespace
}  // namespace kelvane
