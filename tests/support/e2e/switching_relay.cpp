/*
 * Forwards TCP connections from a loopback port of its own to another loopback port that can be
 * changed while it runs. One thread accepts clients in serve() and starts a further thread in
 * relay() for each, which copies bytes both ways. The mutex guards the target and the list of
 * relay threads. Two pipes carry the stop signals, one for the accept loop and one for the open
 * relays.
 */
#include "e2e/switching_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "e2e/accept_until_stopped.h"

namespace kelvane::e2e {

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

SwitchingRelay::SwitchingRelay(std::uint16_t target) : target_(target) {
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0 || ::pipe2(relayStop_, O_CLOEXEC) != 0) {
        throw std::runtime_error("relay pipes");
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free port; getsockname() below reads back which one.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error(std::string("relay listener: ") + std::strerror(errno));
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

// The accept thread is joined first, so no relay can be added while endRelays() collects them; the
// descriptors close once no thread uses them.
SwitchingRelay::~SwitchingRelay() {
    const char byte = 1;
    static_cast<void>(::write(stopPipe_[1], &byte, 1));
    thread_.join();
    endRelays();
    for (const int fd : {listener_, stopPipe_[0], stopPipe_[1], relayStop_[0], relayStop_[1]}) {
        ::close(fd);
    }
}

// One byte stops all the relays, since they poll the pipe without reading it. It is drained after
// the joins, or the next connection would end at once.
void SwitchingRelay::endRelays() {
    const char byte = 1;
    static_cast<void>(::write(relayStop_[1], &byte, 1));
    std::vector<std::thread> relays;
    {
        const std::lock_guard lock(mutex_);
        relays.swap(relays_);
    }
    for (std::thread& relay : relays) relay.join();
    char drained = 0;
    static_cast<void>(::read(relayStop_[0], &drained, 1));
}

void SwitchingRelay::switchTo(std::uint16_t target) {
    {
        const std::lock_guard lock(mutex_);
        // The target changes before the old connections end, so a client that reconnects at once
        // reaches the new one.
        target_ = target;
    }
    endRelays();
}

void SwitchingRelay::serve() {
    while (true) {
        const int client = acceptUntilStopped(listener_, stopPipe_[0]);
        if (client < 0) return;
        const std::lock_guard lock(mutex_);
        relays_.emplace_back([this, client, target = target_, stop = relayStop_[0]] {
            relay(client, target, stop);
        });
    }
}

void SwitchingRelay::relay(int client, std::uint16_t target, int stopFd) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(target);
    if (::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        std::array<char, 16384> buffer{};
        while (true) {
            std::array<pollfd, 3> fds{
                {{client, POLLIN, 0}, {server, POLLIN, 0}, {stopFd, POLLIN, 0}}};
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
            if (fds[2].revents != 0) break;
            const int from = fds[0].revents != 0 ? client : server;
            if (fds[0].revents == 0 && fds[1].revents == 0) continue;
            const ssize_t got = ::read(from, buffer.data(), buffer.size());
            if (got <= 0) break;
            const int to = from == client ? server : client;
            // MSG_NOSIGNAL turns a closed peer into an error here, where SIGPIPE would by default
            // end the test process.
            if (::send(to, buffer.data(), static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) {
                break;
            }
        }
    }
    ::close(server);
    ::close(client);
}

}  // namespace kelvane::e2e
