#pragma once

#include <cstdint>
#include <string>

#include "e2e/pty_process.h"

namespace kelvane::e2e {

/// A raw network printer on 127.0.0.1 with a port of the system's choice.
class PrinterListener {
  public:
    PrinterListener();
    ~PrinterListener();
    PrinterListener(const PrinterListener&) = delete;
    PrinterListener& operator=(const PrinterListener&) = delete;

    /// The printer setting that reaches it: socket://127.0.0.1:PORT.
    std::string setting() const;
    /// Stops listening: the port then refuses connections.
    void stopListening();

    /// Waits for the program's connection; false when none came in time.
    bool accept(Timeout timeout = kGenerousTimeout);
    /// Reads from the connection until `count` bytes have come, the program
    /// has closed it, or `timeout` has passed; gives what came.
    std::string readBytes(std::size_t count, Timeout timeout = kGenerousTimeout);
    /// Everything until the program closes the connection (or `timeout`).
    std::string readToEnd(Timeout timeout = kGenerousTimeout);
    /// Whether the program has closed the connection, waiting up to `timeout`.
    bool closedByPeer(Timeout timeout = kGenerousTimeout);
    /// Closes the printer's end of the connection, as a printer that goes away.
    void dropConnection();

  private:
    int listener_ = -1;
    int connection_ = -1;
    std::uint16_t port_ = 0;
    bool peerClosed_ = false;
};

}  // namespace kelvane::e2e
