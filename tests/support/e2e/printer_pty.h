#pragma once

#include <termios.h>

#include <cstddef>
#include <string>

#include "e2e/pty_process.h"

namespace kelvane::e2e {

/// A pty pair standing for a printer on a serial line: the program opens the
/// slave by its path and writes; the test reads the master, or leaves it
/// unread so that the printer stops taking bytes.
class PrinterPty {
  public:
    PrinterPty();
    ~PrinterPty();
    PrinterPty(const PrinterPty&) = delete;
    PrinterPty& operator=(const PrinterPty&) = delete;

    const std::string& path() const { return path_; }
    /// The master, for a caller's own poll loop.
    int master() const { return master_; }

    /// Reads until `count` bytes have come or `timeout` has passed.
    std::string readBytes(std::size_t count, Timeout timeout = kGenerousTimeout);
    /// Everything that comes within `timeout`.
    std::string readFor(Timeout timeout);
    /// Whether a byte is waiting on the master, without reading it.
    bool readable(Timeout timeout);

    /// Writes filler bytes into the line towards the master until it takes no
    /// more: the program's next byte then blocks until the master is read.
    /// Gives the number of filler bytes; they come first on reading.
    std::size_t fillUntilFull(char filler);

    /// The line's settings as they are now.
    termios settings() const;
    /// Takes flock(LOCK_EX) on the slave's path, as another program holding
    /// the printer would; held until the object goes.
    void lockByAnotherHolder();

  private:
    int master_ = -1;
    int slave_ = -1;  ///< kept open so the master never reads as hung up
    int lockHolder_ = -1;
    std::string path_;
};

}  // namespace kelvane::e2e
