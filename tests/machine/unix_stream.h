#pragma once

#include <string>
#include <string_view>

#include "e2e/pty_process.h"

namespace kelvane::machine {

using e2e::Timeout;

/// A connection to a socket QEMU listens on (a chardev's or the QMP's): what
/// the test writes reaches the emulated device, what the device sends is read
/// here. Closed by the destructor, which for a USB serial device's chardev is
/// the cable pulled.
class UnixStream {
  public:
    /// Connects to `path`, waiting up to `timeout` for QEMU to listen there.
    UnixStream(const std::string& path, Timeout timeout);
    ~UnixStream();
    UnixStream(const UnixStream&) = delete;
    UnixStream& operator=(const UnixStream&) = delete;

    /// Writes all of `bytes`; throws when the other end does not take them.
    void write(std::string_view bytes);
    /// What comes within `timeout` (at least one byte, unless the time ran
    /// out or the other end closed); empty then.
    std::string readSome(Timeout timeout);
    /// Whether the other end has closed the connection.
    bool closed() const { return closed_; }

  private:
    int fd_ = -1;
    bool closed_ = false;
};

}  // namespace kelvane::machine
