#include "devices/scanner_port.h"

#include <new>
#include <string>
#include <utility>

#include "devices/program_end_requests.h"
#include "devices/receive_queue.h"
#include "devices/scanner_field_reader.h"
#include "runtime/serial_settings.h"

namespace kelvane {

namespace {

// Only the first serial port stands for a device of this system.
constexpr std::string_view kFirstSerialPort = "COM1";

std::string goneWords(const std::string& deviceWords) {
    std::string words = "the line went away (unplugged, hung up or disconnected)";
    if (!deviceWords.empty()) words += ": " + deviceWords;
    return words;
}

}  // namespace

/// Lets the field reader take characters from the port for one read.
class ScannerPort::CharacterTaker : public ScannerCharacters {
  public:
    CharacterTaker(ScannerPort& port, const std::source_location& site)
        : port_(port), site_(site) {}
    std::uint8_t takeCharacter() override { return port_.takeCharacter(site_); }
    void pushBack(std::uint8_t character) override { port_.pushedBack_ = character; }

  private:
    ScannerPort& port_;
    const std::source_location& site_;
};

ScannerPort::ScannerPort(SerialLine& line, SignalService& signalService, BeforeWait& beforeWait)
    : line_(line), signalService_(signalService), beforeWait_(beforeWait) {}

ScannerPort::~ScannerPort() { closeOpenPort(); }

void ScannerPort::openScanner(std::string_view settings, int fileNumber,
                              std::source_location site) {
    // The application opens one fixed text once per visit to scanner mode; any
    // other text, file number or a second open is a misuse of the call.
    const std::optional<SerialSettings> read = readSerialSettings(settings);
    if (!read || fileNumber < 1 || fileNumber > 255 || isOpen()) {
        throw FatalError::at(error::kIllegalFunctionCall, site);
    }
    std::unique_ptr<ReceiveQueue> queue;
    try {
        queue = std::make_unique<ReceiveQueue>();
    } catch (const std::bad_alloc&) {
        throw FatalError::at(error::kOutOfMemory, site);
    }
    if (read->device != kFirstSerialPort) throw FatalError::at(error::kDeviceUnavailable, site);
    const SerialResult opened = line_.open(read->lineSetup(), *queue);
    if (!opened.ok()) {
        throw FatalError::at(error::kDeviceUnavailable, site, FailedDevice::Scanner, opened.reason,
                             opened.systemError);
    }
    queue_ = std::move(queue);
    fileNumber_ = fileNumber;
    pushedBack_.reset();
}

std::string ScannerPort::readScannerField(int fileNumber, std::source_location site) {
    // Reading a port that is not open is as bad as a bad file number.
    if (!isOpen() || fileNumber != fileNumber_) {
        throw FatalError::at(error::kIllegalFunctionCall, site);
    }
    CharacterTaker taker(*this, site);
    ScannerField field = kelvane::readScannerField(taker);
    if (field.tooLong) {
        throw FatalError::at(
            error::kOutOfStringSpace, site, FailedDevice::Scanner,
            "a field longer than " + std::to_string(kLongestScannerField) + " characters");
    }
    return std::move(field.text);
}

void ScannerPort::closeScanner(int fileNumber) {
    if (!isOpen() || fileNumber != fileNumber_) return;
    // The receiver writes into the queue until the line is closed.
    line_.close();
    queue_.reset();
    fileNumber_ = 0;
    pushedBack_.reset();
}

void ScannerPort::closeOpenPort() {
    if (isOpen()) closeScanner(fileNumber_);
}

bool ScannerPort::isOpen() const { return queue_ != nullptr; }

std::uint8_t ScannerPort::takeCharacter(const std::source_location& site) {
    if (pushedBack_) {
        const std::uint8_t character = *pushedBack_;
        pushedBack_.reset();
        return character;
    }
    bool screenShown = false;
    while (true) {
        std::optional<ReceiveQueue::Taken> taken = queue_->tryTake();
        if (!taken) {
            if (signalService_.pending()) {
                signalService_.serve();
                continue;
            }
            if (!screenShown) {
                beforeWait_.beforeWait();
                screenShown = true;
            }
            taken = queue_->take();
        }
        switch (taken->found) {
            case ReceiveQueue::Found::Byte:
                return taken->byte;
            case ReceiveQueue::Found::LineError:
                throw FatalError::at(error::kDeviceIoError, site, FailedDevice::Scanner,
                                     lineErrorReason(taken->errors));
            case ReceiveQueue::Found::Overflow:
                throw FatalError::at(error::kCommunicationBufferOverflow, site,
                                     FailedDevice::Scanner,
                                     "more bytes arrived than the 512-byte receive queue holds");
            case ReceiveQueue::Found::LineGone:
                // The device went away (unplugged, hung up, the server dropped
                // the connection): nothing more can come, so waiting is useless.
                throw FatalError::at(error::kDeviceIoError, site, FailedDevice::Scanner,
                                     goneWords(line_.goneReason()));
            case ReceiveQueue::Found::Wake:
                if (signalService_.pending()) signalService_.serve();
                break;
        }
    }
}

}  // namespace kelvane
