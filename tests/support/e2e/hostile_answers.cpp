#include "e2e/hostile_answers.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>

namespace kelvane::e2e {

namespace {

constexpr int kTrickleMs = 50;
constexpr std::size_t kFloodPiece = 64 * 1024;

/// Waits `ms` or until the stop; false at the stop or when the client has gone.
bool pause(int client, int stopFd, int ms) {
    std::array<pollfd, 2> fds{{{stopFd, POLLIN, 0}, {client, POLLRDHUP, 0}}};
    if (::poll(fds.data(), fds.size(), ms) < 0 && errno != EINTR) return false;
    return fds[0].revents == 0 && (fds[1].revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0;
}

/// Sends all of `bytes` as the client takes them; false at the stop or when
/// the client has gone.
bool sendAll(int client, int stopFd, std::string_view bytes) {
    while (!bytes.empty()) {
        // The program never closes one way only: its end of the stream means
        // it has gone, though a full window may hide that from the sends.
        std::array<pollfd, 2> fds{{{stopFd, POLLIN, 0}, {client, POLLOUT | POLLRDHUP, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[0].revents != 0 || (fds[1].revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0) {
            return false;
        }
        const ssize_t sent =
            ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

/// The start of an IPP answer to `body`: successful-ok, its request-id, the
/// operation attributes' group.
std::string ippStart(std::string_view body) {
    std::string ipp = {2, 0, 0, 0};
    ipp += body.size() >= 8 ? std::string(body.substr(4, 4)) : std::string(4, '\0');
    ipp += '\x01';
    return ipp;
}

/// One attribute, keyword a = b: repeated, a valid answer without end.
constexpr std::string_view kAttribute{
    "\x44\x00\x01"
    "a\x00\x01"
    "b",
    7};
constexpr std::string_view kLinkLine = "Link: <http://printer.invalid/a>\r\n";

std::string repeated(std::string_view piece, std::size_t size) {
    std::string out;
    while (out.size() < size) out += piece;
    return out;
}

bool trickle(int client, int stopFd, std::string_view start, std::string_view piece) {
    if (!sendAll(client, stopFd, start)) return false;
    for (std::size_t at = 0;; at = (at + 1) % piece.size()) {
        if (!sendAll(client, stopFd, piece.substr(at, 1))) return false;
        if (!pause(client, stopFd, kTrickleMs)) return false;
    }
}

bool flood(int client, int stopFd, std::string_view start, const std::string& piece) {
    if (!sendAll(client, stopFd, start)) return false;
    while (sendAll(client, stopFd, piece)) {
    }
    return false;
}

std::string chunk(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string size;
    for (std::size_t left = bytes.size(); left > 0; left /= 16)
        size.insert(size.begin(), kHex[left % 16]);
    return size + "\r\n" + std::string(bytes) + "\r\n";
}

/// Takes what the client sends (its TLS hello) and answers nothing.
void hold(int client, int stopFd) {
    std::array<char, 4096> buffer{};
    while (true) {
        std::array<pollfd, 2> fds{{{stopFd, POLLIN, 0}, {client, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
        if (fds[0].revents != 0) return;
        if (fds[1].revents != 0 && ::recv(client, buffer.data(), buffer.size(), 0) <= 0) return;
    }
}

constexpr std::string_view kSwitching =
    "01 Switching Protocols\r\nUpgrade: TLS/1.2,HTTP/1.1\r\nConnection: Upgrade\r\n\r\n";

}  // namespace

void giveHostileAnswer(int client, HostileAnswer answer, std::string_view body, int stopFd) {
    const std::string ippHead = "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n";
    switch (answer) {
        case HostileAnswer::TrickleHeaders:
            trickle(client, stopFd, ippHead, kLinkLine);
            return;
        case HostileAnswer::TrickleBody:
            trickle(client, stopFd, ippHead + "Content-Length: 100000000\r\n\r\n" + ippStart(body),
                    kAttribute);
            return;
        case HostileAnswer::FloodHeaders:
            flood(client, stopFd, ippHead, repeated(kLinkLine, kFloodPiece));
            return;
        case HostileAnswer::FloodChunks:
            flood(client, stopFd,
                  ippHead + "Transfer-Encoding: chunked\r\n\r\n" + chunk(ippStart(body)),
                  chunk(repeated(kAttribute, kFloodPiece)));
            return;
        case HostileAnswer::Split101:
            if (!sendAll(client, stopFd, "HTTP/1.1 1") || !pause(client, stopFd, kTrickleMs))
                return;
            if (sendAll(client, stopFd, kSwitching)) hold(client, stopFd);
            return;
        case HostileAnswer::Continue101:
            if (!sendAll(client, stopFd, "HTTP/1.1 100 Continue\r\n\r\n") ||
                !pause(client, stopFd, kTrickleMs)) {
                return;
            }
            if (sendAll(client, stopFd, std::string("HTTP/1.1 1") + std::string(kSwitching))) {
                hold(client, stopFd);
            }
            return;
    }
}

std::string withForeignRequestId(std::string answer) {
    const std::size_t headEnd = answer.find("\r\n\r\n");
    if (headEnd == std::string::npos) return answer;
    std::size_t body = headEnd + 4;
    // A chunked body begins with the first chunk's size.
    const std::string head = answer.substr(0, headEnd);
    if (head.find("chunked") != std::string::npos) {
        const std::size_t line = answer.find("\r\n", body);
        if (line == std::string::npos) return answer;
        body = line + 2;
    }
    if (answer.size() >= body + 8) answer[body + 7] = static_cast<char>(answer[body + 7] ^ 0x01);
    return answer;
}

}  // namespace kelvane::e2e
