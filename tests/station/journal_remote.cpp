/*
 * Runs systemd-journal-remote on a loopback port and a fresh folder. The constructor picks the
 * port and makes the folder before it starts the process, because both go on its command line.
 */
#include "station/journal_remote.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "station/command.h"

namespace kelvane::station {
namespace {

/// A port on 127.0.0.1 that is free now: the kernel's pick for a socket
/// bound to port 0.
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    // The bind asks for port 0; getsockname then overwrites the address with the port the kernel
    // chose, in network byte order.
    const bool bound = ::bind(fd, raw, length) == 0 && ::getsockname(fd, raw, &length) == 0;
    ::close(fd);
    if (!bound) throw std::runtime_error("no free port on 127.0.0.1");
    return ntohs(address.sin_port);
}

}  // namespace

JournalRemote::JournalRemote(const std::string& besides) : port_(freeLoopbackPort()) {
    // mkdtemp replaces the six X's in place, so afterwards `pattern` is the name of the folder it
    // made.
    std::string pattern = besides + "/remote-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
    folder_ = pattern;
    e2e::ProcessOptions options;
    options.arguments = {"/lib/systemd/systemd-journal-remote",
                         "--listen-http=127.0.0.1:" + std::to_string(port_),
                         "--output=" + folder_ + "/"};
    options.outputToPipe = true;
    options.errorToPipe = true;
    process_ = std::make_unique<e2e::PtyProcess>(options);
}

JournalRemote::~JournalRemote() {
    // The process goes first: while it runs it could still write into the folder that rm is
    // emptying.
    process_.reset();
    runCommand({"rm", "-rf", "--one-file-system", folder_});
}

std::string JournalRemote::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace kelvane::station
