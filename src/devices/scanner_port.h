#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "devices/before_wait.h"
#include "interfaces/serial_line.h"
#include "interfaces/signal_service.h"

namespace kelvane {

class ReceiveQueue;

/// The scanner's serial port: opened with a settings text under a file number,
/// received into a 512-byte queue in the background, read one field at a time.
class ScannerPort {
  public:
    ScannerPort(SerialLine& line, SignalService& signalService, BeforeWait& beforeWait);
    ~ScannerPort();

    /// A failure throws FatalError (68 for a port that cannot be opened) at `site`.
    void openScanner(std::string_view settings, int fileNumber,
                     std::source_location site = std::source_location::current());
    /// Waits without a time limit for the next whole field. Line errors (57),
    /// overflow (69) and an over-long field (14) throw FatalError at `site`.
    std::string readScannerField(int fileNumber,
                                 std::source_location site = std::source_location::current());
    /// Hands the port back; a file number that is not open is ignored.
    void closeScanner(int fileNumber);
    /// Closes the port under whatever file number it is open (the program's
    /// end); nothing happens when it is closed.
    void closeOpenPort();

    bool isOpen() const;

  private:
    class CharacterTaker;

    /// The pushed-back character first, then the queue; indications before bytes.
    std::uint8_t takeCharacter(const std::source_location& site);

    SerialLine& line_;
    SignalService& signalService_;
    BeforeWait& beforeWait_;
    std::unique_ptr<ReceiveQueue> queue_;
    int fileNumber_ = 0;
    std::optional<std::uint8_t> pushedBack_;
};

}  // namespace kelvane
