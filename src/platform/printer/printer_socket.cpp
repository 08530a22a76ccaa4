/*
 * Sends label bytes straight to a network printer over one TCP connection. open() parses the
 * setting and connects; writeByte() then passes each byte to writePrinterByte() with no buffer of
 * its own, and close() ends the connection. They share fd_, where -1 means not connected, so a
 * write before a successful open() is answered with Unavailable.
 */
#include "platform/printer/printer_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "platform/printer/printer_byte_write.h"
#include "platform/system/socket_setting.h"
#include "platform/system/tcp_connect.h"

namespace kelvane {

PrinterSocket::PrinterSocket(std::string setting, SignalService& signalService, int wakeFd,
                             std::chrono::milliseconds connectTime)
    : setting_(std::move(setting)),
      signalService_(signalService),
      wakeFd_(wakeFd),
      connectTime_(connectTime) {}

PrinterSocket::~PrinterSocket() { close(); }

PrinterResult PrinterSocket::open() {
    // A repeated open() drops the earlier connection first, so its descriptor is not leaked and a
    // failed attempt leaves fd_ at -1.
    close();
    const std::optional<SocketSetting> where = parseSocketSetting(setting_);
    if (!where) {
        return PrinterResult{PrinterCondition::Unavailable,
                             setting_ + ": not socket://HOST[:PORT]"};
    }
    return connectTo(where->host, std::to_string(where->port.value_or(kDefaultPort)));
}

PrinterResult PrinterSocket::connectTo(const std::string& host, const std::string& port) {
    const TcpConnection connection = connectTcp(host, port, connectTime_, wakeFd_, signalService_);
    if (connection.fd < 0) {
        return PrinterResult{PrinterCondition::Unavailable, setting_ + ": " + connection.reason};
    }
    // The connection stays non-blocking: a byte is sent at once, and waited
    // for only when the socket's buffer is full.
    fd_ = connection.fd;
    return PrinterResult{};
}

PrinterResult PrinterSocket::writeByte(std::uint8_t byte) {
    if (fd_ < 0) return PrinterResult{PrinterCondition::Unavailable, setting_ + ": not connected"};
    // The flags must match how connectTo() left the descriptor: a socket in non-blocking mode.
    const PrinterOutput output{.fd = fd_,
                               .socket = true,
                               .nonBlocking = true,
                               .wakeFd = wakeFd_,
                               .signalService = &signalService_};
    return writePrinterByte(output, byte, setting_);
}

void PrinterSocket::close() {
    if (fd_ < 0) return;
    // The bytes already handed over still go out; nothing is added.
    ::shutdown(fd_, SHUT_WR);
    ::close(fd_);
    // Makes a second close(), such as the destructor's, a no-op; otherwise it could close an
    // unrelated descriptor that had since been given the same number.
    fd_ = -1;
}

}  // namespace kelvane
