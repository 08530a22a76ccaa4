/*
 * Captures what a program sends to the system journal, so that a test can check it. The
 * constructor binds a datagram socket in a fresh folder, and wrap() rewrites a command line so
 * that the program starts where that folder stands in for the journal's own. Datagrams wait in the
 * kernel until a reading method calls receive(), which parses them and appends them to entries_;
 * the lookups then search that list. The object has to outlive the wrapped program, because the
 * destructor removes the folder.
 */
#include "e2e/journal_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "e2e/mount_namespace.h"

namespace kelvane::e2e {

namespace {

// Runs in the new mount namespace: a tmpfs over /run/systemd (or /run where
// that is missing), so the host's journal socket is out of sight, and the
// test's folder bound as /run/systemd/journal. Nothing of it reaches the host.
constexpr const char* kNamespaceScript =
    "set -e\n"
    "base=/run/systemd\n"
    "[ -d \"$base\" ] || base=/run\n"
    "mount -t tmpfs -o mode=0755 kelvane-test \"$base\"\n"
    "mkdir -p /run/systemd/journal\n"
    "mount --bind \"$0\" /run/systemd/journal\n"
    "exec \"$@\"\n";

// mkdtemp overwrites the six X characters in place, so after it succeeds `pattern` is the path of
// the new folder. TMPDIR is used when it is set, otherwise /tmp.
std::string makeFolder() {
    const char* directory = std::getenv("TMPDIR");
    std::string pattern =
        std::string(directory != nullptr ? directory : "/tmp") + "/kelvane-journal-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    }
    return pattern;
}

}  // namespace

// Consumes the datagram from the front, one field per turn, and stops at the first piece that is
// cut short, keeping the fields read before it. Of two fields with the same name the first stays,
// because emplace does not overwrite.
JournalFields parseJournalDatagram(std::string_view datagram) {
    JournalFields fields;
    while (!datagram.empty()) {
        const auto newline = datagram.find('\n');
        if (newline == std::string_view::npos) break;
        const std::string_view line = datagram.substr(0, newline);
        // Only the first '=' separates name and value: "A=b=c" gives the name "A" and the value
        // "b=c". A line without any '=' is the name of a binary field.
        const auto equals = line.find('=');
        if (equals != std::string_view::npos) {
            fields.emplace(std::string(line.substr(0, equals)),
                           std::string(line.substr(equals + 1)));
            datagram.remove_prefix(newline + 1);
            continue;
        }
        // The binary form, for values with a newline in them.
        datagram.remove_prefix(newline + 1);
        if (datagram.size() < 8) break;
        // The lowest byte comes first, so the loop starts at byte 7 and shifts downwards. The
        // bytes 2C 01 00 00 00 00 00 00 give 0x012C, a value of 300 bytes.
        std::uint64_t length = 0;
        for (int i = 7; i >= 0; --i) {
            length =
                (length << 8) | static_cast<unsigned char>(datagram[static_cast<std::size_t>(i)]);
        }
        datagram.remove_prefix(8);
        // The value must be there in full together with the newline that closes it, which is the
        // extra byte here and in the last remove_prefix.
        if (datagram.size() < length + 1) break;
        fields.emplace(std::string(line), std::string(datagram.substr(0, length)));
        datagram.remove_prefix(length + 1);
    }
    return fields;
}

JournalSocket::JournalSocket(Kind kind) : folder_(makeFolder()), path_(folder_ + "/socket") {
    // The folder exists but stays empty and fd_ stays -1, so a wrapped program finds no socket to
    // send to and receive() returns at once.
    if (kind == Kind::Missing) return;
    // Non-blocking, because receive() calls recv until nothing is left and relies on an error, not
    // a wait, to end its loop.
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure was zeroed and at most its size less one byte is copied, so the path is
    // followed by a null byte.
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("bind " + path_ + ": " + std::strerror(errno));
    }
    // A socket that is never read takes net.unix.max_dgram_qlen datagrams
    // (10 by default, 512 where systemd sets it), then every further send
    // waits.
    (void)kind;
}

// Closing the socket does not remove its file; that goes with the folder. The error_code overload
// keeps a failed removal from throwing out of a destructor.
JournalSocket::~JournalSocket() {
    if (fd_ >= 0) ::close(fd_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

bool JournalSocket::available() { return privateMountNamespaceAvailable(); }

// Puts the unshare words and a shell in front of the program's own arguments. With `sh -c`, the
// word after the script becomes $0, here the folder to bind, and the words after that become "$@",
// which the script finally execs.
void JournalSocket::wrap(ProcessOptions& options) const {
    std::vector<std::string> arguments = privateMountNamespace();
    arguments.insert(arguments.end(), {"/bin/sh", "-c", kNamespaceScript, folder_});
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    options.arguments = std::move(arguments);
}

void JournalSocket::stopListening() {
    // Takes in what is still queued, since closing the socket would discard it.
    receive(0);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Waits up to timeoutMs for a first datagram, then drains the queue without waiting again. With 0
// it takes only what is already there.
void JournalSocket::receive(int timeoutMs) {
    if (fd_ < 0) return;
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) <= 0) return;
    // One datagram per recv: the kernel drops whatever part of it does not fit, so the buffer of
    // 1,048,576 bytes bounds the size of an entry.
    std::string buffer(1 << 20, '\0');
    for (;;) {
        const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (got < 0) return;  // nothing more waiting
        entries_.push_back(
            parseJournalDatagram(std::string_view(buffer.data(), static_cast<std::size_t>(got))));
    }
}

// The result refers to entries_ itself: it grows with later reads, and references to single
// entries may not survive that growth.
const std::vector<JournalFields>& JournalSocket::read() {
    receive(0);
    return entries_;
}

::testing::AssertionResult JournalSocket::waitFor(
    const std::function<bool(const std::vector<JournalFields>&)>& done, std::string_view what,
    Timeout timeout) {
    // The entries are checked before the time is, so `done` is called at least once even with a
    // timeout of zero.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        receive(0);
        if (done(entries_)) return ::testing::AssertionSuccess();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // Waits in slices of at most 100 ms, but poll returns as soon as something arrives. With
        // 250 ms left and a silent program the slices are about 100, 100 and 50 ms.
        receive(static_cast<int>(std::min<long>(left.count(), 100)));
    }
    return ::testing::AssertionFailure() << "no " << what << " in the journal:\n" << describe();
}

JournalFields JournalSocket::waitForId(std::string_view messageId, Timeout timeout) {
    const auto has = [&](const std::vector<JournalFields>& entries) {
        for (const auto& entry : entries) {
            const auto id = entry.find("MESSAGE_ID");
            if (id != entry.end() && id->second == messageId) return true;
        }
        return false;
    };
    // A timeout is recorded as a non-fatal failure, so the test goes on and gets an empty map from
    // the return below.
    EXPECT_TRUE(waitFor(has, "entry " + std::string(messageId), timeout));
    const auto found = withId(messageId);
    return found.empty() ? JournalFields{} : found.front();
}

// Returns copies in order of arrival, which later reads leave untouched.
std::vector<JournalFields> JournalSocket::withId(std::string_view messageId) {
    receive(0);
    std::vector<JournalFields> found;
    for (const auto& entry : entries_) {
        const auto id = entry.find("MESSAGE_ID");
        if (id != entry.end() && id->second == messageId) found.push_back(entry);
    }
    return found;
}

// Gives only the MESSAGE of an entry, one per line, as the text of waitFor()'s failure. It does
// not read the socket first.
std::string JournalSocket::describe() const {
    std::ostringstream out;
    for (const auto& entry : entries_) {
        const auto message = entry.find("MESSAGE");
        out << "  " << (message != entry.end() ? message->second : "(no MESSAGE)") << '\n';
    }
    if (entries_.empty()) out << "  (no entries)\n";
    return out.str();
}

}  // namespace kelvane::e2e
