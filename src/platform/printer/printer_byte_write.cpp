#include "platform/printer/printer_byte_write.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/printer/printer_failure.h"
#include "platform/system/writable_wait.h"

namespace kelvane {

PrinterResult writePrinterByte(const PrinterOutput& output, std::uint8_t byte,
                               const std::string& device,
                               const std::function<std::optional<int>()>& status) {
    SignalService& signalService = *output.signalService;
    if (signalService.pending()) signalService.serve();
    while (true) {
        const ssize_t written = output.socket ? ::send(output.fd, &byte, 1, MSG_NOSIGNAL)
                                              : ::write(output.fd, &byte, 1);
        if (written == 1) return PrinterResult{};
        if (written == 0) {
            return PrinterResult{PrinterCondition::OtherFailure,
                                 device + ": the byte was not taken"};
        }
        const int error = errno;
        if (error == EINTR) {
            serveSignals(output.wakeFd, false, signalService);
            continue;
        }
        if (output.nonBlocking && (error == EAGAIN || error == EWOULDBLOCK)) {
            // Waiting in poll rather than in the write lets signals through
            // while the printer does not take the byte.
            if (const int waitError = awaitWritable(output.fd, output.wakeFd, signalService);
                waitError != 0) {
                return sortWriteFailure(waitError, std::nullopt, device);
            }
            continue;
        }
        return sortWriteFailure(error, status ? status() : std::nullopt, device);
    }
}

}  // namespace kelvane
