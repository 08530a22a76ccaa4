#include "e2e/ipp_fault_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "e2e/accept_until_stopped.h"

namespace kelvane::e2e {

namespace {

using Clock = std::chrono::steady_clock;

/// How long a connection waits for the next bytes before the proxy gives it up.
constexpr int kIdleMs = 30000;

// send may take only part of the bytes, so the loop drops what went and sends the rest.
// MSG_NOSIGNAL makes a closed peer a false return instead of a SIGPIPE that would end the test.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

/// The value of a header field, case aside; empty when it is not there.
std::string headerField(const std::string& head, std::string_view name) {
    // Starting at the first line end skips the request or status line, which is no field.
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
        const std::size_t start = at + 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end - start);
        // The colon must stand right after the name, so a longer field name with the same
        // beginning does not match.
        if (line.size() > name.size() && line[name.size()] == ':' &&
            ::strncasecmp(line.c_str(), std::string(name).c_str(), name.size()) == 0) {
            std::size_t value = name.size() + 1;
            while (value < line.size() && line[value] == ' ') ++value;
            return line.substr(value);
        }
        at = end;
    }
    return {};
}

/// An IPP answer with `status` and the request's id, and nothing but the
/// attributes every answer carries.
std::string ippAnswer(int status, std::string_view request) {
    // The version 2.0, then the status high byte first: 0x0503 becomes the bytes 5 and 3.
    std::string ipp = {2, 0, static_cast<char>((status >> 8) & 0xff),
                       static_cast<char>(status & 0xff)};
    ipp += request.size() >= 8 ? std::string(request.substr(4, 4)) : std::string(4, '\0');
    // Both lengths are two bytes with the high one fixed at 0, so names and values must stay under
    // 256 bytes: "utf-8" is written as 0, 5 and its text.
    const auto attribute = [&ipp](char tag, std::string_view name, std::string_view value) {
        ipp += tag;
        ipp += static_cast<char>(0);
        ipp += static_cast<char>(name.size());
        ipp += name;
        ipp += static_cast<char>(0);
        ipp += static_cast<char>(value.size());
        ipp += value;
    };
    // Tag 1 opens the operation attributes and tag 3 ends them all; IPP wants the charset first
    // and the language second.
    ipp += '\x01';
    attribute('\x47', "attributes-charset", "utf-8");
    attribute('\x48', "attributes-natural-language", "en");
    ipp += '\x03';
    return "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
           std::to_string(ipp.size()) + "\r\n\r\n" + ipp;
}

constexpr std::string_view kUnauthorized =
    "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Local trc=\"y\"\r\n"
    "WWW-Authenticate: PeerCred\r\nWWW-Authenticate: Negotiate\r\n"
    "WWW-Authenticate: Basic realm=\"CUPS\"\r\nContent-Length: 0\r\n\r\n";

/// Whether the bytes from the start of `message` hold a whole HTTP message
/// (head, then a body by Content-Length or in chunks); `closed`: the sender
/// has closed, which ends a body of neither kind.
bool wholeMessage(const std::string& message, bool closed) {
    const std::size_t headEnd = message.find("\r\n\r\n");
    if (headEnd == std::string::npos) return false;
    const std::string head = message.substr(0, headEnd + 2);
    const std::size_t bodyStart = headEnd + 4;
    if (const std::string length = headerField(head, "Content-Length"); !length.empty()) {
        return message.size() >= bodyStart + std::strtoul(length.c_str(), nullptr, 10);
    }
    // Without a length or chunks only the sender's close marks the end, so such a message is never
    // whole while `closed` is false.
    if (::strcasecmp(headerField(head, "Transfer-Encoding").c_str(), "chunked") != 0) {
        return closed;
    }
    std::size_t at = bodyStart;
    while (true) {
        const std::size_t lineEnd = message.find("\r\n", at);
        if (lineEnd == std::string::npos) return false;
        const std::size_t size =
            std::strtoul(message.substr(at, lineEnd - at).c_str(), nullptr, 16);
        // The chunk of size 0 is the last; one more line end must follow its size line, so "0" and
        // a single line end are not yet whole.
        if (size == 0) return message.find("\r\n", lineEnd + 2) != std::string::npos;
        // Steps over the size line's end, the data and the data's own line end: "1a" at 100 has
        // its line end at 102, so the next size is at 102 + 2 + 26 + 2 = 132.
        at = lineEnd + 2 + size + 2;
        if (message.size() < at) return false;
    }
}

}  // namespace

IppFaultProxy::IppFaultProxy(std::uint16_t serverPort, bool ipv6)
    : serverPort_(serverPort), ipv6_(ipv6) {
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    listener_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (ipv6) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
        in6.sin6_family = AF_INET6;
        in6.sin6_addr = in6addr_loopback;
        length = sizeof in6;
    } else {
        auto& in4 = reinterpret_cast<sockaddr_in&>(address);
        in4.sin_family = AF_INET;
        in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof in4;
    }
    // The port was left 0, so bind picks a free one and getsockname writes it back into `address`.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error(std::string("proxy listener: ") + std::strerror(errno));
    }
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                       : reinterpret_cast<sockaddr_in&>(address).sin_port);
    // Started last, since serve() uses the listener and the stop pipe at once.
    thread_ = std::thread([this] { serve(); });
}

IppFaultProxy::~IppFaultProxy() {
    // After stopAccepting() the threads are already joined. Either way they have ended before the
    // descriptors they poll are closed.
    if (!stopping()) stopServing();
    for (const int fd : fillers_) ::close(fd);
    ::close(listener_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

std::string IppFaultProxy::server() const {
    return (ipv6_ ? "[::1]:" : "127.0.0.1:") + std::to_string(port_);
}

// Replaces an earlier rule for the same operation. A relay works on a copy, so a request already
// looked up keeps its old rule.
void IppFaultProxy::setRule(const Rule& rule) {
    const std::lock_guard lock(mutex_);
    rules_[rule.operation] = rule;
}

// Counts the request before its fault is carried out, so waitForRequests() also wakes for one that
// is then held or dropped. An operation without a rule gets the default, Pass.
IppFaultProxy::Rule IppFaultProxy::ruleFor(int operation) {
    const std::lock_guard lock(mutex_);
    ++seen_[operation];
    changed_.notify_all();
    const auto found = rules_.find(operation);
    return found == rules_.end() ? Rule{operation} : found->second;
}

// The count runs from the proxy's start, not from this call: with one request already seen, a
// `count` of 2 waits for one more.
bool IppFaultProxy::waitForRequests(int operation, std::size_t count, Timeout timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return seen_[operation] >= count; });
}

std::size_t IppFaultProxy::requests(int operation) {
    const std::lock_guard lock(mutex_);
    return seen_[operation];
}

bool IppFaultProxy::authorizationSeen() {
    const std::lock_guard lock(mutex_);
    return authorizationSeen_;
}

bool IppFaultProxy::stopping() const {
    pollfd stop{stopPipe_[0], POLLIN, 0};
    return ::poll(&stop, 1, 0) > 0;
}

void IppFaultProxy::stopServing() {
    const char byte = 1;
    static_cast<void>(::write(stopPipe_[1], &byte, 1));
    if (thread_.joinable()) thread_.join();
    // The accepting thread is joined by now, so the list no longer grows. It is swapped out and
    // joined without the lock, because each relay takes mutex_ as it ends and would otherwise
    // never finish.
    std::vector<std::thread> connections;
    {
        const std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (std::thread& connection : connections) connection.join();
}

void IppFaultProxy::stopAccepting() {
    // The accepting thread must be gone first, or it would take the fillers below out of the
    // queue.
    stopServing();
    // A queue of no waiting connections, filled: the kernel drops every
    // later connection request unanswered.
    ::listen(listener_, 0);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    // Non-blocking, so a connect that gets no answer does not stall here. The sockets stay open
    // until the destructor, to keep their places in the queue.
    for (int i = 0; i < 2; ++i) {
        const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        static_cast<void>(::connect(fd, reinterpret_cast<sockaddr*>(&address), length));
        fillers_.push_back(fd);
    }
    ::usleep(100000);
}

void IppFaultProxy::serve() {
    while (true) {
        const int client = acceptUntilStopped(listener_, stopPipe_[0]);
        if (client < 0) return;
        // Held until the new thread is in connections_: a relay needs the same lock to report its
        // end, so its id cannot reach ended_ before the thread is listed.
        const std::lock_guard lock(mutex_);
        std::erase_if(connections_, [this](std::thread& connection) {
            if (std::find(ended_.begin(), ended_.end(), connection.get_id()) == ended_.end()) {
                return false;
            }
            connection.join();
            return true;
        });
        // Thread ids can be used again; an old one left here could match a running relay and make
        // the join wait for it.
        ended_.clear();
        connections_.emplace_back([this, client] { relay(client); });
    }
}

// Waits in steps of at most 20 ms so that a stop is noticed soon. The peek leaves waiting bytes
// for relay() to read, and the short sleep keeps them from turning the loop into a busy one.
bool IppFaultProxy::holdWhileThere(int client, Timeout hold) {
    const auto until = Clock::now() + hold;
    bool left = false;
    while (!left && Clock::now() < until && !stopping()) {
        pollfd watch{client, POLLIN, 0};
        const auto wait = std::chrono::duration_cast<Timeout>(until - Clock::now()).count();
        if (::poll(&watch, 1, static_cast<int>(std::min<long>(wait, 20))) > 0) {
            char byte = 0;
            left = ::recv(client, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
            if (!left) ::usleep(20000);
        }
    }
    return !left && !stopping();
}

// Owns `client` and serves its requests one after another until a fault, a close or a stop breaks
// the loop. Bytes beyond the current request stay in `in` for the next round.
void IppFaultProxy::relay(int client) {
    int upstream = -1;
    // Reads more of `fd` into `into`; false when the proxy stops, the peer
    // closes or nothing comes for a long time.
    const auto readMore = [this](int fd, std::string& into, bool& closed) {
        std::array<pollfd, 2> fds{{{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), kIdleMs) <= 0 || fds[1].revents != 0) return false;
        char buffer[8192];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        // `closed` is set only here, so the caller can tell an ended stream from a stop or an idle
        // timeout.
        if (got <= 0) {
            closed = true;
            return false;
        }
        into.append(buffer, static_cast<std::size_t>(got));
        return true;
    };
    std::string in;
    while (true) {
        bool closed = false;
        while (!wholeMessage(in, false)) {
            if (!readMore(client, in, closed)) break;
        }
        if (!wholeMessage(in, false)) break;
        const std::size_t headEnd = in.find("\r\n\r\n") + 4;
        const std::size_t length = std::strtoul(
            headerField(in.substr(0, headEnd - 2), "Content-Length").c_str(), nullptr, 10);
        const std::string request = in.substr(0, headEnd + length);
        const std::string_view body = std::string_view(request).substr(headEnd);
        in.erase(0, request.size());
        // The operation is two bytes, high one first: 0x00 0x0B gives 11. The unsigned casts keep
        // bytes from 0x80 up from turning negative; a body under 4 bytes counts as operation 0.
        const int operation = body.size() >= 4 ? (static_cast<unsigned char>(body[2]) << 8) |
                                                     static_cast<unsigned char>(body[3])
                                               : 0;
        if (!headerField(request.substr(0, headEnd - 2), "Authorization").empty()) {
            const std::lock_guard lock(mutex_);
            authorizationSeen_ = true;
        }
        const Rule rule = ruleFor(operation);
        if (rule.fault == Fault::Drop) break;
        if (rule.fault == Fault::Hostile) {
            giveHostileAnswer(client, rule.hostile, body, stopPipe_[0]);
            break;
        }
        if (rule.fault == Fault::Unauthorized) {
            if (!writeAll(client, kUnauthorized)) break;
            continue;
        }
        if (rule.fault == Fault::Answer) {
            if (!writeAll(client, ippAnswer(rule.status, body))) break;
            continue;
        }
        // The program may leave while its request is held: then it goes nowhere.
        if (rule.fault == Fault::Hold && !holdWhileThere(client, rule.hold)) break;
        // Connected only when a request is really forwarded, then kept for later ones. The server
        // is reached over IPv4 even when the proxy listens on [::1].
        if (upstream < 0) {
            upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(serverPort_);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                break;
            }
        }
        if (!writeAll(upstream, request)) break;
        std::string answer;
        bool upstreamClosed = false;
        while (!wholeMessage(answer, upstreamClosed)) {
            if (!readMore(upstream, answer, upstreamClosed) && !upstreamClosed) break;
            if (upstreamClosed) break;
        }
        // Comes after the reading loop, so a server that answers has handled the request before
        // the program loses the connection.
        if (rule.fault == Fault::LoseAnswer) break;
        if (rule.fault == Fault::ForeignId) answer = withForeignRequestId(answer);
        // An answer cut short of its Content-Length is not passed on; one without length or chunks
        // counts as whole once the server has closed.
        if (!wholeMessage(answer, upstreamClosed) || !writeAll(client, answer)) break;
        if (upstreamClosed) break;
    }
    if (upstream >= 0) ::close(upstream);
    ::close(client);
    // Reported last: serve() joins a listed thread while holding mutex_, so the relay must not
    // need that lock again.
    const std::lock_guard lock(mutex_);
    ended_.push_back(std::this_thread::get_id());
}

}  // namespace kelvane::e2e
