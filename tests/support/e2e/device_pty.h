#pragma once

#include <string>
#include <string_view>

#include "e2e/pty_process.h"

namespace kelvane::e2e {

/// A pty pair standing in for a serial device (the scanner, a serial printer):
/// the program opens the slave by its path, the test holds the master.
class DevicePty {
  public:
    DevicePty();
    ~DevicePty();
    DevicePty(const DevicePty&) = delete;
    DevicePty& operator=(const DevicePty&) = delete;

    /// The slave's path, for --scanner or --printer.
    const std::string& path() const { return path_; }
    /// Sends bytes to the program, as the device would.
    void write(std::string_view bytes);
    /// Reads what the program sent until `count` bytes have come or `timeout`
    /// has passed; gives what came.
    std::string readBytes(std::size_t count, Timeout timeout = kGenerousTimeout);
    /// Everything that comes within `timeout`.
    std::string readFor(Timeout timeout);

  private:
    int master_ = -1;
    int slave_ = -1;  ///< kept open so the master never reads as hung up
    std::string path_;
};

}  // namespace kelvane::e2e
