/*
 * Keeps a network and mount namespace alive in a forked child, the holder, and works inside it by
 * messages over a socket pair. The constructor forks the holder, which sets the namespaces up and
 * reports the first failed step or success. After that each request gets one reply, and sockets
 * made inside come back as passed descriptors that the test uses directly. Programs join the same
 * namespaces through the words of enter(), which name the holder's pid, so the holder must still
 * be running then. Closing the channel ends the holder's loop.
 */
#include "e2e/private_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <limits.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "e2e/system_calls.h"

namespace kelvane::e2e {

namespace {

// The holder's answer to each request: the errno of the step that failed, or
// 0; a socket it made comes beside it.
struct Reply {
    int step;
    int error;
};

// kRequest stands for the finished set-up as well as for later requests; the other steps occur
// only before the first reply.
enum Step : int { kRequest, kUnshare, kUserMap, kPrivateMounts, kLoopback };

const char* stepName(int step) {
    switch (step) {
        case kUnshare:
            return "unshare";
        case kUserMap:
            return "the user namespace's uid and gid maps";
        case kPrivateMounts:
            return "making the mounts private";
        case kLoopback:
            return "bringing the loopback up";
        default:
            return "the request";
    }
}

// The holder is a child of a test that may have threads: from the fork on it
// makes system calls only, on buffers made before.

void sendReply(int channel, int step, int error, int fd = -1) {
    // The reply travels as raw bytes, which works because both ends are the same program. With a
    // descriptor, an SCM_RIGHTS control message makes the kernel install a duplicate in the
    // receiver.
    Reply reply{step, error};
    iovec data{&reply, sizeof reply};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    ::sendmsg(channel, &message, MSG_NOSIGNAL);
}

// The text goes out in a single write, as the kernel demands for the uid and gid maps. errno is
// kept across close so that the caller can report why the write failed.
bool writeText(const char* path, const char* text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::size_t length = std::strlen(text);
    const bool written = ::write(fd, text, length) == static_cast<ssize_t>(length);
    const int error = errno;
    ::close(fd);
    errno = error;
    return written;
}

int bringLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    ifreq request{};
    // The request is zeroed, so copying at most IFNAMSIZ - 1 bytes leaves the name terminated.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    int error = 0;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        error = errno;
    } else {
        // The flags are read first and only IFF_UP is added, because SIOCSIFFLAGS sets the whole
        // flag word.
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) error = errno;
    }
    ::close(fd);
    return error;
}

// A socket bound to 127.0.0.1:PORT inside, of `type`; a stream socket listens.
void answerSocket(int channel, const char* portText, int type) {
    unsigned port = 0;
    // Reading stops at the first character that is not a digit: "631" gives 6, then 63, then 631.
    for (const char* c = portText; *c >= '0' && *c <= '9'; ++c) {
        port = port * 10 + static_cast<unsigned>(*c - '0');
    }
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 8) != 0)) {
        sendReply(channel, kRequest, errno);
    } else {
        sendReply(channel, kRequest, 0, fd);
    }
    // The test's duplicate keeps the socket open, and it stays in the holder's network namespace
    // whichever process uses it.
    if (fd >= 0) ::close(fd);
}

// The request is "file\ntarget": the newline is overwritten with a terminator, which splits the
// buffer into two paths without allocating. A path that itself holds a newline cannot be
// expressed.
void answerBind(int channel, char* files) {
    char* newline = std::strchr(files, '\n');
    if (newline == nullptr) return sendReply(channel, kRequest, EINVAL);
    *newline = '\0';
    const bool bound = ::mount(files, newline + 1, nullptr, MS_BIND, nullptr) == 0;
    sendReply(channel, kRequest, bound ? 0 : errno);
}

// uidMap and gidMap are null for root, who needs no user namespace.
[[noreturn]] void hold(int channel, const char* uidMap, const char* gidMap) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // When CLONE_NEWUSER is combined with the others, the kernel makes the user namespace first,
    // which gives an ordinary user the privileges the other two need.
    const int flags = CLONE_NEWNET | CLONE_NEWNS | (uidMap != nullptr ? CLONE_NEWUSER : 0);
    if (::unshare(flags) != 0) {
        sendReply(channel, kUnshare, errno);
        ::_exit(1);
    }
    // The order matters: without privilege outside, the kernel accepts a gid map only after
    // setgroups has been denied.
    if (uidMap != nullptr &&
        (!writeText("/proc/self/setgroups", "deny") || !writeText("/proc/self/uid_map", uidMap) ||
         !writeText("/proc/self/gid_map", gidMap))) {
        sendReply(channel, kUserMap, errno);
        ::_exit(1);
    }
    // A new mount namespace can still share propagation with the one it was copied from; making
    // the whole tree private keeps later bind mounts inside.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        sendReply(channel, kPrivateMounts, errno);
        ::_exit(1);
    }
    if (const int error = bringLoopbackUp(); error != 0) {
        sendReply(channel, kLoopback, error);
        ::_exit(1);
    }
    // This first reply is what the constructor waits for.
    sendReply(channel, kRequest, 0);
    // Room for two paths, the request word and the newline; one byte is held back from recv for
    // the terminator.
    static char request[2 * PATH_MAX + 16];
    for (;;) {
        // The channel is SOCK_SEQPACKET, so one recv gives exactly one request.
        const ssize_t got = ::recv(channel, request, sizeof request - 1, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) ::_exit(0);  // the test has let go
        request[got] = '\0';
        if (std::strncmp(request, "udp ", 4) == 0) {
            answerSocket(channel, request + 4, SOCK_DGRAM);
        } else if (std::strncmp(request, "tcp ", 4) == 0) {
            answerSocket(channel, request + 4, SOCK_STREAM);
        } else if (std::strncmp(request, "bind ", 5) == 0) {
            answerBind(channel, request + 5);
        } else {
            sendReply(channel, kRequest, EINVAL);
        }
    }
}

// The holder's reply to the last message, within a few seconds.
bool receiveReply(int channel, Reply& reply, int* received) {
    pollfd ready{channel, POLLIN, 0};
    if (::poll(&ready, 1, 10000) <= 0) return false;
    iovec data{&reply, sizeof reply};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // Anything but a whole Reply counts as no answer. MSG_CMSG_CLOEXEC keeps a passed socket from
    // leaking into programs the test starts.
    if (::recvmsg(channel, &message, MSG_CMSG_CLOEXEC) != sizeof reply) return false;
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header != nullptr && header->cmsg_type == SCM_RIGHTS) {
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
        // A descriptor that the caller did not ask for is closed here, as nobody else would own
        // it.
        if (received != nullptr) {
            *received = fd;
        } else {
            ::close(fd);
        }
    }
    return true;
}

}  // namespace

PrivateNetwork::PrivateNetwork() {
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) fail("socketpair");
    const bool root = ::geteuid() == 0;
    // For uid 1000 the map reads "0 1000 1": one id, 0 inside, is 1000 outside. Both strings are
    // built before the fork because the child must not allocate.
    const std::string uidMap = "0 " + std::to_string(::geteuid()) + " 1\n";
    const std::string gidMap = "0 " + std::to_string(::getegid()) + " 1\n";
    // The holder's parent-death signal follows the thread that forks, not the whole process: the
    // thread that constructs this object has to live as long as the namespaces are needed.
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pair[0]);
        ::close(pair[1]);
        fail("fork");
    }
    if (pid == 0) {
        ::close(pair[0]);
        hold(pair[1], root ? nullptr : uidMap.c_str(), root ? nullptr : gidMap.c_str());
    }
    ::close(pair[1]);
    channel_ = pair[0];
    holder_ = pid;
    Reply reply{};
    if (!receiveReply(channel_, reply, nullptr)) {
        whyNot_ = "the namespaces' holder did not answer";
    } else if (reply.error != 0) {
        whyNot_ = std::string(stepName(reply.step)) + ": " + std::strerror(reply.error);
        if (!root && reply.step == kUnshare) {
            whyNot_ += " (an ordinary user needs a kernel that lets it make user namespaces)";
        }
    }
    // After a failed set-up the holder is killed and reaped at once, and holder_ = -1 keeps the
    // destructor from signalling a pid that may since belong to another process.
    if (!whyNot_.empty()) {
        closeFd(channel_);
        ::kill(holder_, SIGKILL);
        ::waitpid(holder_, nullptr, 0);
        holder_ = -1;
    }
}

PrivateNetwork::~PrivateNetwork() {
    closeFd(channel_);
    if (holder_ > 0) {
        ::kill(holder_, SIGKILL);
        ::waitpid(holder_, nullptr, 0);
    }
}

// Gives 0 or an errno value, from the send or from the holder. Replies carry no request number, so
// requests must go one at a time.
int PrivateNetwork::ask(const std::string& request, int* received) {
    if (channel_ < 0) return ENOTCONN;
    if (::send(channel_, request.data(), request.size(), MSG_NOSIGNAL) < 0) return errno;
    Reply reply{};
    if (!receiveReply(channel_, reply, received)) return ETIMEDOUT;
    return reply.error;
}

int PrivateNetwork::udpSocket(std::uint16_t port) { return socketInside("udp", port); }

int PrivateNetwork::tcpListener(std::uint16_t port) { return socketInside("tcp", port); }

int PrivateNetwork::socketInside(const std::string& kind, std::uint16_t port) {
    int fd = -1;
    const int error = ask(kind + " " + std::to_string(port), &fd);
    if (error != 0) {
        // errno is set after the close, which could otherwise overwrite it. On success the caller
        // owns the descriptor.
        if (fd >= 0) ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool PrivateNetwork::bindFile(const std::string& file, const std::string& target) {
    const int error = ask("bind " + file + "\n" + target);
    // errno is written on success too, where it becomes 0.
    errno = error;
    return error == 0;
}

std::vector<std::string> PrivateNetwork::enter() const {
    // The caller appends the program and its arguments. As root with holder 1234 the words are
    // nsenter's path, --target, 1234, --net and --mount.
    std::vector<std::string> words = {"/usr/bin/nsenter", "--target", std::to_string(holder_)};
    // The user keeps its own uid, which is root inside its user namespace.
    if (::geteuid() != 0) words.insert(words.end(), {"--user", "--preserve-credentials"});
    words.insert(words.end(), {"--net", "--mount"});
    return words;
}

}  // namespace kelvane::e2e
