#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/pty_process.h"

namespace kelvane::e2e {

/// A network printer behind a print server's backend, on 127.0.0.1: every
/// connection is one job, read until the backend closes it.
class BackendListener {
  public:
    BackendListener();
    ~BackendListener();
    BackendListener(const BackendListener&) = delete;
    BackendListener& operator=(const BackendListener&) = delete;

    std::uint16_t port() const { return port_; }
    /// socket://127.0.0.1:PORT, the device of a queue.
    std::string deviceUri() const;
    /// Connections are taken but never read: the printer stops taking bytes.
    void stopReading();
    /// Waits until `count` jobs have come in; gives the bytes of each.
    std::vector<std::string> waitForJobs(std::size_t count, Timeout timeout = kGenerousTimeout);
    std::vector<std::string> jobs();

  private:
    void serve();

    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> jobs_;
    bool reading_ = true;
    std::vector<int> heldConnections_;
    std::thread thread_;
};

/// A child process that is ended (SIGTERM, then SIGKILL) and reaped with its owner.
class ServerProcess {
  public:
    ServerProcess() = default;
    ServerProcess(const std::vector<std::string>& arguments,
                  const std::vector<std::pair<std::string, std::string>>& environment,
                  const std::string& logFile);
    ~ServerProcess();
    ServerProcess(ServerProcess&& other) noexcept;
    ServerProcess& operator=(ServerProcess&& other) noexcept;
    void stop();
    bool running() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

/// A CUPS scheduler of the test's own: `cupsd -f` with a private configuration
/// and state folder, a loopback port and a private socket. It runs as the
/// test's user: as root it runs its backends as lp, as the system's scheduler
/// does; as an ordinary user (`User` and `Group` that user's own) the scheduler
/// and its backends are that user's processes. Queues are raw queues; besides
/// the system's backends it has `kelvane-state`, whose jobs set the printer
/// state reason named in its device URI (kelvane-state:/media-empty-error), or
/// fail after 10 bytes (kelvane-state:/fail).
class PrintServer {
  public:
    PrintServer();
    ~PrintServer();
    PrintServer(const PrintServer&) = delete;
    PrintServer& operator=(const PrintServer&) = delete;

    /// Whether the scheduler could be started (cupsd installed and running).
    bool started() const { return started_; }
    std::string whyNotStarted() const { return whyNot_; }

    std::uint16_t port() const { return port_; }
    const std::string& socketPath() const { return socket_; }
    /// The environment that makes a client use this scheduler.
    std::vector<std::pair<std::string, std::string>> clientEnvironment() const;
    /// ipp://127.0.0.1:PORT/printers/QUEUE
    std::string queueUri(const std::string& queue) const;

    /// A raw queue, enabled and accepting, with extra lpadmin arguments.
    bool addQueue(const std::string& queue, const std::string& deviceUri,
                  const std::vector<std::string>& extra = {});
    /// Runs a client command (lpadmin, cupsdisable, cupsreject, lp) against
    /// this scheduler; its exit status.
    int run(const std::vector<std::string>& command);
    /// Puts `reason` into the queue's printer-state-reasons through a job of
    /// the kelvane-state backend.
    bool addQueueInState(const std::string& queue, const std::string& reason);

    struct Job {
        int id;
        std::string title;
        std::string user;
        int state;
    };
    /// The queue's jobs, of every state, oldest first.
    std::vector<Job> jobs(const std::string& queue);
    /// Waits until the queue has `count` jobs that are completed.
    bool waitForCompleted(const std::string& queue, std::size_t count,
                          Timeout timeout = kGenerousTimeout);
    /// Waits until some job of the queue has reached `state` (an ipp_jstate_t).
    bool waitForJobState(const std::string& queue, int state, Timeout timeout = kGenerousTimeout);

    /// Ends the scheduler (as an administrator stopping it).
    void stop();

  private:
    std::string folder_;
    std::string socket_;
    std::uint16_t port_ = 0;
    bool started_ = false;
    std::string whyNot_;
    ServerProcess cupsd_;
};

/// An IPP printer without a print server: `ippeveprinter` on a loopback port,
/// which hands each job's document to `listener` over a connection of its own.
/// It runs beside a private message bus (its service announcement is off).
/// Over TLS it shows the certificate localhost.crt of `keys`.
class IppPrinter {
  public:
    explicit IppPrinter(const BackendListener& listener, const std::string& keys = {});
    ~IppPrinter();
    IppPrinter(const IppPrinter&) = delete;
    IppPrinter& operator=(const IppPrinter&) = delete;

    bool started() const { return started_; }
    /// ipp://127.0.0.1:PORT/ipp/print, or ipps:// for the same printer over TLS.
    std::string uri(bool tls = false) const;
    /// The environment of a client: a home of its own, where libcups may keep
    /// what it learns of the printer's certificate.
    std::vector<std::pair<std::string, std::string>> clientEnvironment() const;

  private:
    std::string folder_;
    std::uint16_t port_ = 0;
    bool started_ = false;
    ServerProcess bus_;
    ServerProcess printer_;
};

/// The path of a program of the system's: the administrator's commands of
/// CUPS (lpadmin, cupsdisable, ippeveprinter) are in /usr/sbin, which an
/// ordinary user's PATH leaves out. A name that is not found comes back as it is.
std::string systemProgram(const std::string& name);

/// A free TCP port on 127.0.0.1 at the time of the call.
std::uint16_t freeLoopbackPort();

}  // namespace kelvane::e2e
