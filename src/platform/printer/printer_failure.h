#pragma once

#include <optional>
#include <string>

#include "interfaces/printer_device.h"

namespace kelvane {

/// Sorts a failed printer write into the printer's conditions. `error` is the
/// write's errno; `status` is the printer's status byte (LPGETSTATUS of the
/// parallel or USB printer driver) when the device could report it.
PrinterResult sortWriteFailure(int error, std::optional<int> status, const std::string& device);

/// The condition that a status byte shows on its own: OutOfPaper, NotReady
/// (not selected), Fault (error line), or Ok when it shows nothing wrong.
PrinterCondition conditionOfStatus(int status);

}  // namespace kelvane
