#pragma once

#include <termios.h>

#include <string>

#include "interfaces/serial_line.h"
#include "platform/serial/line_receiver.h"
#include "platform/system/signal_hub.h"

namespace kelvane {

/// The scanner's line on a serial tty (a UART, a USB serial adapter, a pty):
/// raw, the setup's speed and framing, no flow control, exclusive use; line
/// errors from PARMRK marks and the driver's error counters.
/// What of the `wanted` settings a line did not take, read back after
/// tcsetattr (which succeeds when any one change was made): speed, character
/// size, parity, stop bits, flow control, and the raw input the decoder needs.
/// Empty when the line took them all, else the differences in words.
std::string settingsNotTaken(const termios& wanted, const termios& set);

class SerialTty : public SerialLine {
  public:
    SerialTty(std::string path, SignalHub& signals);
    ~SerialTty() override;
    SerialTty(const SerialTty&) = delete;
    SerialTty& operator=(const SerialTty&) = delete;

    SerialResult open(const LineSetup& setup, ReceiveSink& sink) override;
    void close() override;

  private:
    SerialResult fail(std::string reason, int systemError = 0);
    SerialResult setUp(const LineSetup& setup);

    std::string path_;
    SignalHub& signals_;
    int fd_ = -1;
    bool locked_ = false;
    bool exclusive_ = false;  ///< this program set the line's exclusive mode
    bool termiosSaved_ = false;
    termios savedTermios_{};
    bool modemLinesSaved_ = false;
    int savedModemLines_ = 0;
    LineReceiver receiver_;
};

}  // namespace kelvane
