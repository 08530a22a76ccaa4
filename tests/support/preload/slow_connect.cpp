// Loaded with LD_PRELOAD into the program by a test, never shipped: a server
// far away. A connection to the port in KELVANE_SLOW_CONNECT ("PORT:MS")
// becomes ready only MS milliseconds after its connect(), as the answer of a
// server with that round trip would: until then poll() shows nothing of it
// (the kernel's loopback connect has long finished). This kernel has no
// netem to delay the loopback itself.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kMaxFd = 4096;
/// When each descriptor's connection is ready, in monotonic nanoseconds; 0: not delayed.
std::array<std::atomic<std::int64_t>, kMaxFd> readyAt{};

struct Delay {
    int port = -1;
    std::int64_t nanoseconds = 0;
};

const Delay& delay() {
    static const Delay parsed = [] {
        Delay made;
        const char* text = std::getenv("KELVANE_SLOW_CONNECT");
        if (text == nullptr) return made;
        char* end = nullptr;
        made.port = static_cast<int>(std::strtol(text, &end, 10));
        if (end != nullptr && *end == ':')
            made.nanoseconds = std::strtoll(end + 1, nullptr, 10) * 1000000;
        return made;
    }();
    return parsed;
}

std::int64_t now() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

int portOf(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
    }
    if (address->sa_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
    }
    return -1;
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
    static const auto real = next<int (*)(int, const sockaddr*, socklen_t)>("connect");
    if (fd >= 0 && fd < kMaxFd && address != nullptr && portOf(address) == delay().port) {
        readyAt[static_cast<std::size_t>(fd)].store(now() + delay().nanoseconds);
    }
    return real(fd, address, length);
}

extern "C" int close(int fd) {
    static const auto real = next<int (*)(int)>("close");
    if (fd >= 0 && fd < kMaxFd) readyAt[static_cast<std::size_t>(fd)].store(0);
    return real(fd);
}

extern "C" int poll(pollfd* fds, nfds_t count, int timeout) {
    static const auto real = next<int (*)(pollfd*, nfds_t, int)>("poll");
    const std::int64_t started = now();
    while (true) {
        // The delayed descriptors wait; the others are polled as asked.
        std::int64_t firstReady = 0;
        std::array<short, 64> asked{};
        std::array<bool, 64> held{};
        const nfds_t kept = std::min<nfds_t>(count, asked.size());
        for (nfds_t i = 0; i < kept; ++i) {
            asked[i] = fds[i].events;
            const int fd = fds[i].fd;
            if (fd < 0 || fd >= kMaxFd) continue;
            const std::int64_t ready = readyAt[static_cast<std::size_t>(fd)].load();
            if (ready == 0) continue;
            if (ready <= now()) {
                readyAt[static_cast<std::size_t>(fd)].store(0);
                continue;
            }
            fds[i].events = 0;
            held[i] = true;
            firstReady = firstReady == 0 ? ready : std::min(firstReady, ready);
        }
        int wait = timeout;
        if (firstReady != 0) {
            const int untilReady = static_cast<int>((firstReady - now()) / 1000000 + 1);
            const int left =
                timeout < 0 ? untilReady
                            : std::max(0, timeout - static_cast<int>((now() - started) / 1000000));
            wait = std::min(left, untilReady);
        }
        int result = real(fds, count, wait);
        for (nfds_t i = 0; i < kept; ++i) {
            fds[i].events = asked[i];
            // A hang-up or an error is shown whatever was asked: not yet either.
            if (held[i] && result > 0 && fds[i].revents != 0) {
                fds[i].revents = 0;
                --result;
            }
        }
        if (firstReady == 0 || result != 0) return result;
        if (timeout >= 0 && now() - started >= static_cast<std::int64_t>(timeout) * 1000000) {
            return 0;
        }
    }
}
