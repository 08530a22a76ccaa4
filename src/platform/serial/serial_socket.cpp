/*
 * Receives scanner bytes from a network serial server over TCP. open() connects, then starts the
 * receiver thread, which passes bytes to the sink without line errors. The sink is held by
 * reference and must live until close() has returned. A failed open() leaves no connection and no
 * thread behind.
 */
#include "platform/serial/serial_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/system/socket_setting.h"
#include "platform/system/tcp_connect.h"

namespace kelvane {

SerialSocket::SerialSocket(std::string setting, SignalHub& signals,
                           std::chrono::milliseconds connectTime)
    : setting_(std::move(setting)), signals_(signals), connectTime_(connectTime) {}

SerialSocket::~SerialSocket() { close(); }

SerialResult SerialSocket::open(const LineSetup& /*setup: the server's own*/, ReceiveSink& sink) {
    close();
    const std::optional<SocketSetting> where = parseSocketSetting(setting_);
    if (!where || !where->port) {
        return SerialResult{SerialCondition::Unavailable, setting_ + ": not socket://HOST:PORT"};
    }
    if (SerialResult connected = connectTo(where->host, std::to_string(*where->port));
        !connected.ok()) {
        return connected;
    }
    auto handler = [&sink](std::span<const std::uint8_t> chunk) {
        for (const std::uint8_t byte : chunk) sink.received(byte, LineErrors{});
    };
    std::string reason;
    // The connection already exists at this point, so a receiver that fails to start must have it
    // closed again.
    if (!receiver_.start(fd_, signals_, sink, std::move(handler), reason)) {
        close();
        return SerialResult{SerialCondition::Unavailable, setting_ + ": " + reason};
    }
    return SerialResult{};
}

SerialResult SerialSocket::connectTo(const std::string& host, const std::string& port) {
    // The wait for the connection serves signals: the operator can end the
    // program while a server does not answer.
    const TcpConnection connection =
        connectTcp(host, port, connectTime_, signals_.wakeFd(), signals_);
    if (connection.fd < 0) {
        return SerialResult{SerialCondition::Unavailable, setting_ + ": " + connection.reason};
    }
    fd_ = connection.fd;
    return SerialResult{};
}

void SerialSocket::close() {
    // The thread is joined before the descriptor is closed; otherwise it could go on reading a
    // number the system has since given to another file.
    receiver_.stop();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace kelvane
