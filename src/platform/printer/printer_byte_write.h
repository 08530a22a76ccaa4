#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "interfaces/printer_device.h"
#include "interfaces/signal_service.h"

namespace kelvane {

/// A printer's open descriptor, as the byte writer hands bytes to it.
struct PrinterOutput {
    int fd = -1;
    /// A socket: send() without SIGPIPE in place of write().
    bool socket = false;
    /// The descriptor is non-blocking: a byte that the device cannot take yet
    /// comes back as EAGAIN and is waited for in poll, with the signals. A
    /// blocking descriptor (a driver whose poll always says ready) waits in
    /// the write itself, which a signal interrupts.
    bool nonBlocking = true;
    int wakeFd = -1;  ///< readable while a signal waits to be served; -1: none
    SignalService* signalService = nullptr;
};

/// Hands one byte to the printer in a write() of its own: a printer relies on
/// that pacing. The byte is written at once; the wait for room comes only
/// when the device says it would block, so a device that keeps up costs one
/// system call a byte. A signal already pending is served first, one that
/// comes during a wait is served at once (TerminationRequest goes through).
/// A failure is sorted by sortWriteFailure with `device` and, for a failed
/// write, the printer's `status` when one is given.
PrinterResult writePrinterByte(const PrinterOutput& output, std::uint8_t byte,
                               const std::string& device,
                               const std::function<std::optional<int>()>& status = {});

}  // namespace kelvane
