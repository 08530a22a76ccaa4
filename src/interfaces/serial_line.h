#pragma once

#include <cstdint>
#include <string>

namespace kelvane {

enum class Parity : std::uint8_t { None, Even, Odd, Mark, Space };

/// How the line is set up while it is open.
struct LineSetup {
    int speed = 2400;  ///< bits per second
    Parity parity = Parity::None;
    int dataBits = 8;
    int stopBits = 1;
    bool dtrOn = true;
    bool rtsOn = false;
};

/// Line errors seen by the receiver. A parity error can only be seen on a
/// line set up with parity (the scanner's line has none).
struct LineErrors {
    bool overrun = false;
    bool framing = false;
    bool breakSeen = false;
    bool parity = false;
    bool any() const { return overrun || framing || breakSeen || parity; }
};

/// Where the background receiver puts what arrives. Called on the receiver's
/// thread; implementations synchronise themselves.
class ReceiveSink {
  public:
    virtual ~ReceiveSink() = default;
    /// One data byte, with the line errors seen with it or since the last call.
    virtual void received(std::uint8_t byte, LineErrors errors) = 0;
    /// Line errors without a data byte (an overrun counted by the driver).
    virtual void lineError(LineErrors errors) = 0;
    /// The device went away (hangup, unplugged, connection dropped): no more
    /// bytes will come.
    virtual void lineGone() = 0;
    /// A signal wants the reader's attention: wake it so that it can serve it.
    virtual void wake() = 0;
};

enum class SerialCondition : std::uint8_t {
    Ok,
    Unavailable,  ///< missing, not a tty, cannot be opened, held by another program, refused
};

struct SerialResult {
    SerialCondition condition = SerialCondition::Ok;
    std::string reason;   ///< the system's words for a failure
    int systemError = 0;  ///< the errno behind the failure, 0 when there is none
    bool ok() const { return condition == SerialCondition::Ok; }
};

/// The scanner's line: a serial tty or a network serial server.
class SerialLine {
  public:
    virtual ~SerialLine() = default;
    /// Opens and sets up the line, discards what was waiting, and starts the
    /// background receiver, which feeds `sink` until close().
    virtual SerialResult open(const LineSetup& setup, ReceiveSink& sink) = 0;
    /// Stops and joins the receiver, restores the line as it was found, and
    /// closes it. Sends nothing. Safe to call when not open.
    virtual void close() = 0;
    /// Once the receiver reported lineGone(): the device's own words for it
    /// where the line has them ("/dev/input/event5: No such device"), else empty.
    virtual std::string goneReason() const { return {}; }
};

}  // namespace kelvane
