#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane::e2e {

/// A network of the test's own: a new network namespace whose only interface
/// is its loopback, up, with a private mount namespace beside it. A program
/// started through enter() sees only that network, and the test may take any
/// port there, such as the resolver's (53). As root the namespaces are made
/// directly; an ordinary user makes them inside a user namespace of its own.
/// A child process holds them, and does what needs the namespaces' rights,
/// until the object goes.
class PrivateNetwork {
  public:
    PrivateNetwork();
    ~PrivateNetwork();
    PrivateNetwork(const PrivateNetwork&) = delete;
    PrivateNetwork& operator=(const PrivateNetwork&) = delete;

    bool started() const { return holder_ > 0; }
    const std::string& whyNotStarted() const { return whyNot_; }

    /// A datagram socket bound to 127.0.0.1:PORT inside: the caller's to
    /// read and close; -1 with errno set when it cannot be made.
    int udpSocket(std::uint16_t port);
    /// A TCP socket listening on 127.0.0.1:PORT inside, such as HTTPS's
    /// (443), which an ordinary user may take there; as udpSocket.
    int tcpListener(std::uint16_t port);
    /// Puts `file` over `target` (such as /etc/resolv.conf) inside only.
    bool bindFile(const std::string& file, const std::string& target);

    /// The words that start a program inside (nsenter, which execs it: the
    /// started process is the program).
    std::vector<std::string> enter() const;

  private:
    /// Sends one request to the holder; its errno (0 for done) and the
    /// descriptor it handed back, if any.
    int ask(const std::string& request, int* received = nullptr);
    int socketInside(const std::string& kind, std::uint16_t port);

    pid_t holder_ = -1;
    int channel_ = -1;
    std::string whyNot_;
};

}  // namespace kelvane::e2e
