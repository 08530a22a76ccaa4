#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "e2e/process_options.h"
#include "e2e/pty_process.h"

namespace kelvane::e2e {

/// A scanner on a pty pair: the program opens the slave as its serial line, the
/// test plays the scanner on the master and can pull the cable (close the master).
class ScannerPty {
  public:
    ScannerPty();
    ~ScannerPty();
    ScannerPty(const ScannerPty&) = delete;
    ScannerPty& operator=(const ScannerPty&) = delete;

    /// The slave's path, for --scanner.
    const std::string& path() const { return path_; }
    /// Sends bytes as the scanner would; fails the wait after `timeout` when
    /// the program does not take them.
    void scan(std::string_view bytes, Timeout timeout = kGenerousTimeout);
    /// Closes the master: the line goes away under the program.
    void unplug();
    /// Opens the slave once more and locks it, as another program using the
    /// line would.
    bool holdLock();
    /// The line's settings as anyone holding the slave sees them.
    std::optional<termios> settings() const;

  private:
    int master_ = -1;
    int slave_ = -1;  ///< kept open, so the settings stay readable and nothing hangs up early
    int lockHolder_ = -1;
    std::string path_;
};

/// A network serial server on 127.0.0.1: it listens on a free port and plays
/// the scanner on the one connection the program makes.
class SerialServer {
  public:
    SerialServer();
    ~SerialServer();
    SerialServer(const SerialServer&) = delete;
    SerialServer& operator=(const SerialServer&) = delete;

    /// socket://127.0.0.1:PORT, for --scanner.
    std::string setting() const;
    /// Takes the program's connection; false when none came within `timeout`.
    bool accept(Timeout timeout = kGenerousTimeout);
    /// Sends bytes on the connection.
    void scan(std::string_view bytes);
    /// Drops the connection.
    void hangUp();
    /// Stops listening: a connection to the port is then refused.
    void stopListening();

  private:
    int listener_ = -1;
    int connection_ = -1;
    int port_ = 0;
};

/// The bytes that the threads of `program` other than its main thread have
/// read so far: on the serial line that is the background receiver.
std::uint64_t bytesReadInBackground(pid_t program);

/// Waits until the program's background threads have read `count` bytes more
/// than `since` (a figure of bytesReadInBackground).
::testing::AssertionResult waitUntilReadInBackground(pid_t program, std::uint64_t since,
                                                     std::uint64_t count,
                                                     Timeout timeout = kGenerousTimeout);

/// The program's options (short pauses, the faked clock) with the scanner and
/// the printer named here.
ProcessOptions scannerRunOptions(const std::string& scanner, const std::string& printer);

}  // namespace kelvane::e2e
