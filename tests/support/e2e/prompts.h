#pragma once

#include <string>

namespace kelvane::e2e {

/// The program's prompts and the key wait's line as the screen shows them,
/// for the end-to-end and the station tests.
inline const std::string kMenuPrompt = "Please Select Desired Option ";
inline const std::string kPrintCountPrompt = "How Many Barcodes To Print?  ";
inline const std::string kScanCountPrompt = "How Many Barcodes to Scan ? ";
inline const std::string kDataPrompt = "Please Enter Data ";
inline const std::string kKeyWait = "Hit any key to return to system";

}  // namespace kelvane::e2e
