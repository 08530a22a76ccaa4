#include "platform/printer/printer_failure.h"

#include <linux/lp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kelvane {

// How a failed write is sorted (errorNumberFor, in devices/printer_port.cpp,
// gives each condition its error):
//
//   errno                 status byte (lp, usblp)         condition
//   ENODEV, ENXIO         not asked (the device is gone)  Unavailable
//   ENOSPC                not needed (lp: no paper)       OutOfPaper
//   any other             LP_POUTPA set                   OutOfPaper
//   any other             LP_PSELECD clear (off-line)     NotReady
//   any other             LP_PERRORP clear (error line)   Fault
//   EAGAIN, ETIMEDOUT     nothing wrong, or not asked     NotReady
//   EROFS, EACCES, EPERM  nothing wrong, or not asked     PermissionDenied
//   EIO, EPIPE, others    nothing wrong, or not asked     OtherFailure
//
// The status lines are looked at in the order that the lp driver itself
// uses to explain a refused byte. The BUSY line is not used: its sense
// differs between the parallel and the USB driver, and a busy printer that
// stays busy shows as a time-out (EAGAIN/ETIMEDOUT) anyway.

PrinterCondition conditionOfStatus(int status) {
    if ((status & LP_POUTPA) != 0) return PrinterCondition::OutOfPaper;
    if ((status & LP_PSELECD) == 0) return PrinterCondition::NotReady;
    if ((status & LP_PERRORP) == 0) return PrinterCondition::Fault;
    return PrinterCondition::Ok;
}

namespace {

const char* statusWords(PrinterCondition condition) {
    switch (condition) {
        case PrinterCondition::OutOfPaper:
            return "out of paper";
        case PrinterCondition::NotReady:
            return "off-line";
        case PrinterCondition::Fault:
            return "reports an error";
        default:
            return "";
    }
}

PrinterCondition conditionOfErrno(int error) {
    switch (error) {
        case ENODEV:
        case ENXIO:
            return PrinterCondition::Unavailable;
        case ENOSPC:
            return PrinterCondition::OutOfPaper;
        case EAGAIN:
        case ETIMEDOUT:
            return PrinterCondition::NotReady;
        case EROFS:
        case EACCES:
        case EPERM:
            return PrinterCondition::PermissionDenied;
        default:
            return PrinterCondition::OtherFailure;
    }
}

}  // namespace

PrinterResult sortWriteFailure(int error, std::optional<int> status, const std::string& device) {
    std::string reason = device + ": " + std::strerror(error);
    if (error == ENODEV || error == ENXIO || error == ENOSPC) {
        return PrinterResult{conditionOfErrno(error), reason, error};
    }
    if (status) {
        const PrinterCondition shown = conditionOfStatus(*status);
        if (shown != PrinterCondition::Ok) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(*status) & 0xffu);
            reason += std::string(" (printer ") + statusWords(shown) + ", status 0x" + hex + ")";
            return PrinterResult{shown, reason, error};
        }
    }
    return PrinterResult{conditionOfErrno(error), reason, error};
}

}  // namespace kelvane
