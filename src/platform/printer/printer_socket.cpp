#include "platform/printer/printer_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/printer/printer_failure.h"
#include "platform/system/socket_setting.h"
#include "platform/system/tcp_connect.h"
#include "platform/system/writable_wait.h"

namespace kelvane {

PrinterSocket::PrinterSocket(std::string setting, Attention& attention, int wakeFd,
                             std::chrono::milliseconds connectTime)
    : setting_(std::move(setting)),
      attention_(attention),
      wakeFd_(wakeFd),
      connectTime_(connectTime) {}

PrinterSocket::~PrinterSocket() { close(); }

PrinterResult PrinterSocket::open() {
    close();
    const std::optional<SocketSetting> where = parseSocketSetting(setting_);
    if (!where) {
        return PrinterResult{PrinterCondition::Unavailable,
                             setting_ + ": not socket://HOST[:PORT]"};
    }
    return connectTo(where->host, std::to_string(where->port.value_or(kDefaultPort)));
}

PrinterResult PrinterSocket::connectTo(const std::string& host, const std::string& port) {
    const TcpConnection connection = connectTcp(host, port, connectTime_, wakeFd_, attention_);
    if (connection.fd < 0) {
        return PrinterResult{PrinterCondition::Unavailable, setting_ + ": " + connection.reason};
    }
    // Writes block: each byte is handed over before the next is made.
    const int flags = ::fcntl(connection.fd, F_GETFL);
    if (flags < 0 || ::fcntl(connection.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const std::string reason = std::strerror(errno);
        ::close(connection.fd);
        return PrinterResult{PrinterCondition::Unavailable, setting_ + ": " + reason};
    }
    fd_ = connection.fd;
    return PrinterResult{};
}

PrinterResult PrinterSocket::writeByte(std::uint8_t byte) {
    if (fd_ < 0) return PrinterResult{PrinterCondition::Unavailable, setting_ + ": not connected"};
    while (true) {
        if (const int error = awaitWritable(fd_, wakeFd_, attention_); error != 0) {
            return sortWriteFailure(error, std::nullopt, setting_);
        }
        const ssize_t sent = ::send(fd_, &byte, 1, MSG_NOSIGNAL);
        if (sent == 1) return PrinterResult{};
        if (sent == 0) {
            return PrinterResult{PrinterCondition::OtherFailure,
                                 setting_ + ": the byte was not taken"};
        }
        const int error = errno;
        if (error == EINTR) {
            serveSignals(wakeFd_, false, attention_);
            continue;
        }
        return sortWriteFailure(error, std::nullopt, setting_);
    }
}

void PrinterSocket::close() {
    if (fd_ < 0) return;
    // The bytes already handed over still go out; nothing is added.
    ::shutdown(fd_, SHUT_WR);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace kelvane
