#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/hostile_answers.h"
#include "e2e/pty_process.h"

namespace kelvane::e2e {

/// An IPP proxy on loopback between the program and a print server on
/// 127.0.0.1, which treats the requests of one IPP operation as a faulty way
/// or server would. Each connection of the program has one of its own to the
/// server; requests are read whole (HTTP with a Content-Length) and answers
/// are passed back byte for byte.
class IppFaultProxy {
  public:
    enum class Fault {
        Pass,        ///< the request goes to the server, its answer back
        Drop,        ///< the connection is closed: no answer, nothing reaches the server
        Hold,        ///< the request waits `hold`, then passes; dropped if the program leaves
        Answer,      ///< the proxy answers with `status` itself; nothing reaches the server
        LoseAnswer,  ///< the request reaches the server, the connection closes before its answer
        Hostile,     ///< the proxy gives the `hostile` answer; nothing reaches the server
        ForeignId,   ///< the request reaches the server, its answer comes with another request-id
        /// The proxy answers "401 Unauthorized", asking for every scheme
        /// libcups knows (Local, PeerCred, Negotiate, Basic); nothing reaches the server.
        Unauthorized,
    };
    struct Rule {
        int operation = 0;  ///< an ipp_op_t
        Fault fault = Fault::Pass;
        Timeout hold{0};
        int status = 0;  ///< an ipp_status_t, for Answer
        HostileAnswer hostile = HostileAnswer::TrickleHeaders;
    };

    /// `serverPort`: the print server's port on 127.0.0.1. `ipv6`: the proxy
    /// listens on [::1] instead of 127.0.0.1.
    explicit IppFaultProxy(std::uint16_t serverPort, bool ipv6 = false);
    ~IppFaultProxy();
    IppFaultProxy(const IppFaultProxy&) = delete;
    IppFaultProxy& operator=(const IppFaultProxy&) = delete;

    std::uint16_t port() const { return port_; }
    /// 127.0.0.1:PORT or [::1]:PORT, as CUPS_SERVER takes it.
    std::string server() const;

    /// The fault for every later request of the rule's operation.
    void setRule(const Rule& rule);
    /// Waits until `count` requests of `operation` have come to the proxy.
    bool waitForRequests(int operation, std::size_t count, Timeout timeout = kGenerousTimeout);
    /// How many requests of `operation` have come so far.
    std::size_t requests(int operation);
    /// Whether any request carried an Authorization field.
    bool authorizationSeen();

    /// Closes every connection and stops taking new ones: the port stays
    /// open, but its queue is full, so a connect waits without an answer.
    void stopAccepting();

  private:
    void serve();
    /// Ends the accepting thread and every relay, and waits for them.
    void stopServing();
    void relay(int client);
    /// Waits `hold`; false when the program has left meanwhile or the proxy stops.
    bool holdWhileThere(int client, Timeout hold);
    Rule ruleFor(int operation);
    bool stopping() const;

    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::uint16_t serverPort_ = 0;
    std::uint16_t port_ = 0;
    bool ipv6_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, Rule> rules_;
    std::map<int, std::size_t> seen_;
    bool authorizationSeen_ = false;
    std::vector<int> fillers_;
    std::vector<std::thread> connections_;
    /// Relays that have ended, joined at the next connection: a long run
    /// keeps no thread of each connection it made.
    std::vector<std::thread::id> ended_;
    std::thread thread_;
};

}  // namespace kelvane::e2e
