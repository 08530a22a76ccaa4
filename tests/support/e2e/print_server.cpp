/*
 * Runs real print services for tests, with their files in temporary folders and their ports on the
 * loopback address. BackendListener plays the printer: its thread accepts connections and stores
 * the bytes of each as a job. PrintServer runs a private CUPS scheduler whose queues can point at
 * that listener, and IppPrinter runs ippeveprinter, which passes its documents on to the listener
 * too. Both start their programs through ServerProcess, which ends them again, and both wait until
 * a socket answers before they count as started. The listener must exist before an IppPrinter,
 * whose print command contains its port.
 */
#include "e2e/print_server.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "e2e/accept_until_stopped.h"

// The environment of the test process, which POSIX leaves to the program to declare;
// environmentWith() copies from it.
extern char** environ;

namespace kelvane::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// mkdtemp fills in the X characters in place and creates the folder for its owner only, hence the
// chmod that follows.
std::string makeFolder(const char* name) {
    std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    }
    // The scheduler's own user (lp, when the test runs as root) reads below it.
    ::chmod(pattern.c_str(), 0755);
    return pattern;
}

// Replaces any earlier content. The mode is set by a chmod of its own because the umask would
// otherwise take bits away from it.
void writeFile(const std::string& path, const std::string& content, mode_t mode = 0644) {
    std::ofstream out(path, std::ios::trunc);
    out << content;
    out.close();
    ::chmod(path.c_str(), mode);
}

// Tells whether something accepts connections at the address. The connection is closed at once
// without a byte being sent.
bool canConnect(const sockaddr* address, socklen_t length, int family) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = ::connect(fd, address, length) == 0;
    ::close(fd);
    return connected;
}

// Calls the condition about every 20 ms until it holds or the time is up. It serves for any
// condition: the job waits of PrintServer use it as well. The deadline is looked at only between
// calls, so a slow condition can overrun it.
bool waitUntilListening(const std::function<bool()>& listening, Timeout timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (listening()) return true;
        ::usleep(20000);
    }
    return false;
}

bool tcpListening(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Ports and addresses go into the structure in network byte order, hence htons and htonl.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return canConnect(reinterpret_cast<const sockaddr*>(&address), sizeof address, AF_INET);
}

bool unixListening(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed structure keeps a null byte after the copied path.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return canConnect(reinterpret_cast<const sockaddr*>(&address), sizeof address, AF_UNIX);
}

// Copies the test's environment without the variables named in `additions`, then appends those
// with their new values, so that no name from the test's environment competes with its
// replacement.
std::vector<std::string> environmentWith(
    const std::vector<std::pair<std::string, std::string>>& additions) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const bool replaced = std::any_of(additions.begin(), additions.end(), [&](const auto& add) {
            // The "=" belongs to the comparison: HOME replaces "HOME=/root" but leaves
            // "HOMEPAGE=x" alone.
            return text.rfind(add.first + "=", 0) == 0;
        });
        if (!replaced) result.push_back(text);
    }
    for (const auto& [name, value] : additions) result.push_back(name + "=" + value);
    return result;
}

// Starts a program with its output appended to logFile and returns its process id, which the
// caller must wait for. Only a failed fork throws; if the program cannot be executed, the child
// exits with 127 and the caller sees that as its status.
pid_t spawn(const std::vector<std::string>& arguments,
            const std::vector<std::pair<std::string, std::string>>& environment,
            const std::string& logFile) {
    std::vector<std::string> env = environmentWith(environment);
    // The argument and environment arrays are complete before the fork. Another thread may hold
    // the allocator's lock at that moment, and the child, which has only the forking thread, could
    // then wait for it forever.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // exec finds the end of both arrays by a null pointer.
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    // The child leads a process group of its own, so that a signal sent to the negative process id
    // reaches its descendants in that group and not the test.
    if (pid == 0) {
        ::setpgid(0, 0);
        // A test that dies without its destructors still takes its servers along.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Standard input is empty, so the program cannot take input meant for the test runner.
        const int in = ::open("/dev/null", O_RDONLY);
        // Opened for appending, because several commands in a row share one log.
        const int out = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in >= 0) ::dup2(in, 0);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        // Signals that the test runner blocks or ignores are the server's own again.
        sigset_t none;
        // The signal mask and ignored signals would otherwise pass through exec to the new
        // program.
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

}  // namespace

// Looks through the system folders, so programs in sbin are found even where PATH lacks it. A name
// that is not found comes back unchanged, without a slash, which IppPrinter takes as "not
// installed".
std::string systemProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    for (const char* folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        const std::string path = std::string(folder) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return name;
}

// Binds to port 0, for which the kernel picks a free port, and reads the number back with
// getsockname. The socket is closed again so that a server can bind the port itself.
std::uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// ---------------------------------------------------------------------------

BackendListener::BackendListener() {
    // No port is set in the address below, so the kernel picks one, and getsockname then tells
    // which.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
        throw std::runtime_error(std::string("backend listener: ") + std::strerror(errno));
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Started last, because the thread uses the listening socket and the pipe from its first
    // moment.
    thread_ = std::thread([this] { serve(); });
}

BackendListener::~BackendListener() {
    // The byte is never read, so the pipe stays readable and ends the thread whether it is waiting
    // for a connection or in the middle of a job.
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe_[1], &byte, 1);
    // The thread must be gone before its descriptors are closed. After that heldConnections_ has
    // no other user and needs no lock.
    thread_.join();
    for (const int fd : heldConnections_) ::close(fd);
    ::close(listener_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

std::string BackendListener::deviceUri() const {
    return "socket://127.0.0.1:" + std::to_string(port_);
}

// Takes effect at the next accepted connection; a job that is already being read is still read to
// its end.
void BackendListener::stopReading() {
    const std::lock_guard lock(mutex_);
    reading_ = false;
}

// Runs in thread_ and handles one connection at a time. A connection is one job, complete when the
// sender closes it, so a second sender waits in the listen queue meanwhile.
void BackendListener::serve() {
    while (true) {
        const int connection = acceptUntilStopped(listener_, stopPipe_[0]);
        if (connection < 0) return;
        {
            // The lock covers only this check. Held during the reading below, it would block
            // jobs() and stopReading() for as long as a sender stays connected.
            const std::lock_guard lock(mutex_);
            if (!reading_) {
                // Kept open but never read: the sender's data fills the socket buffers and its
                // writes then wait, as with a printer that has stopped taking data. The destructor
                // closes it.
                heldConnections_.push_back(connection);
                continue;
            }
        }
        std::string job;
        std::array<char, 4096> buffer{};
        while (true) {
            // Watches the stop pipe beside the connection, so a sender that stays connected
            // without sending cannot hold up the destructor.
            std::array<pollfd, 2> wait{{{connection, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}}};
            if (::poll(wait.data(), wait.size(), -1) < 0 && errno != EINTR) break;
            // A stop wins over waiting data: the unfinished job is dropped, not stored.
            if (wait[1].revents != 0) {
                ::close(connection);
                return;
            }
            const ssize_t got = ::read(connection, buffer.data(), buffer.size());
            // 0 is the sender's normal end. An error ends the job too, and the bytes that came
            // before it are kept.
            if (got <= 0) break;
            job.append(buffer.data(), static_cast<std::size_t>(got));
        }
        ::close(connection);
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        changed_.notify_all();
    }
}

// Returns what has come when the count is reached or the time is up, so the caller has to check
// the size of the result. Jobs stored earlier count, and more than `count` may be returned.
std::vector<std::string> BackendListener::waitForJobs(std::size_t count, Timeout timeout) {
    std::unique_lock lock(mutex_);
    // The wait releases the mutex, which serve() needs to store a job, and the predicate is tested
    // again after each wake-up.
    changed_.wait_for(lock, timeout, [&] { return jobs_.size() >= count; });
    return jobs_;
}

std::vector<std::string> BackendListener::jobs() {
    const std::lock_guard lock(mutex_);
    return jobs_;
}

// ---------------------------------------------------------------------------

ServerProcess::ServerProcess(const std::vector<std::string>& arguments,
                             const std::vector<std::pair<std::string, std::string>>& environment,
                             const std::string& logFile)
    : pid_(spawn(arguments, environment, logFile)) {}

ServerProcess::~ServerProcess() { stop(); }

// The source is left with -1, for which stop() does nothing, so only one object ends the process.
ServerProcess::ServerProcess(ServerProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)) {}

// Ends the process this object already holds before it takes over the other; the check for
// self-assignment keeps it from ending its own.
ServerProcess& ServerProcess::operator=(ServerProcess&& other) noexcept {
    if (this != &other) {
        stop();
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

// Asks the group to end with SIGTERM, gives its leader 5 seconds, then uses SIGKILL. The last
// SIGKILL, sent in either case, reaches members of the group that outlived the leader.
void ServerProcess::stop() {
    // Also protects others: kill with 0 would signal the test's own process group.
    if (pid_ <= 0) return;
    // The server's process group: a scheduler's backends go with it.
    ::kill(-pid_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    // waitpid gives 0 while the process still runs; once it has ended, the same call collects it,
    // so no zombie stays behind.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        ::usleep(10000);
    }
    ::kill(-pid_, SIGKILL);
    // Makes a second call harmless, such as the destructor's after an explicit stop().
    pid_ = -1;
}

// ---------------------------------------------------------------------------

namespace {

// CUPS runs a backend without arguments to list its devices, which the first branch answers. For a
// job it passes the URI in DEVICE_URI and reads "STATE:" lines from standard error:
// kelvane-state:/media-empty makes the script write "STATE: +media-empty".
constexpr const char* kStateBackend = R"(#!/bin/sh
# A test backend: each job sets the printer state reason named in the device
# URI (kelvane-state:/REASON) and takes the job's bytes.
if [ $# -eq 0 ]; then
  echo 'direct kelvane-state "Unknown" "Kelvane test state"'
  exit 0
fi
reason=${DEVICE_URI#kelvane-state:/}
# kelvane-state:/fail: the printer fails the job (the backend's status 1).
if [ "$reason" = fail ]; then head -c 10 >/dev/null; exit 1; fi
echo "STATE: +$reason" >&2
cat >/dev/null
# The scheduler drops these two when the job ends: the job stays while they hold.
case $reason in offline*|connecting-to-device*) exec sleep 600 ;; esac
exit 0
)";

// Whom the scheduler's backends run as. Root's scheduler drops them to lp, as
// the system's does; an ordinary user's scheduler can only run them as that
// user, and says so in its configuration, as CUPS's own test suite does.
std::string schedulerAccount() {
    if (::geteuid() == 0) return "User lp\nGroup lp\n";
    const passwd* user = ::getpwuid(::geteuid());
    const group* primary = ::getgrgid(::getegid());
    // Either lookup gives null for an id without an entry, for instance in a container run under
    // an arbitrary user id.
    if (user == nullptr || primary == nullptr) {
        throw std::runtime_error("the test's user or group has no name");
    }
    return std::string("User ") + user->pw_name + "\nGroup " + primary->gr_name + "\n";
}

}  // namespace

// Sets up a folder with configuration, spool and backends, then starts cupsd on it. A missing or
// silent cupsd does not throw: the reason is put into whyNot_ for the test to report.
PrintServer::PrintServer() {
    if (!std::filesystem::exists("/usr/sbin/cupsd")) {
        whyNot_ = "cupsd is not installed (scripts/install-deps test)";
        return;
    }
    folder_ = makeFolder("kelvane-cups");
    // A parent stands before its children, since mkdir creates only one level. The chmod in the
    // loop sets the mode again without the umask.
    for (const char* sub : {"etc", "etc/ppd", "spool", "spool/tmp", "cache", "state", "log", "bin",
                            "bin/backend", "bin/daemon"}) {
        const std::string path = folder_ + "/" + sub;
        ::mkdir(path.c_str(), 0755);
        ::chmod(path.c_str(), 0755);
    }
    ::symlink("/usr/lib/cups/backend/socket", (folder_ + "/bin/backend/socket").c_str());
    ::symlink("/usr/lib/cups/daemon/cups-exec", (folder_ + "/bin/daemon/cups-exec").c_str());
    // Must be executable, as the scheduler runs it as a program.
    writeFile(folder_ + "/bin/backend/kelvane-state", kStateBackend, 0755);
    socket_ = folder_ + "/cups.sock";
    port_ = freeLoopbackPort();
    // Listens in two places: clients with clientEnvironment() use the socket in the folder, while
    // queueUri() goes through the loopback port.
    writeFile(folder_ + "/etc/cupsd.conf",
              "Listen 127.0.0.1:" + std::to_string(port_) + "\nListen " + socket_ +
                  "\n"
                  "LogLevel info\nWebInterface No\nBrowsing No\nDefaultShared No\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n"
                  // A queue on which only a user who gives a password may print.
                  "<Policy kelvane-password>\n"
                  "  <Limit Create-Job Print-Job Print-URI Validate-Job Send-Document>\n"
                  "    AuthType Basic\n    Require valid-user\n    Order deny,allow\n"
                  "  </Limit>\n"
                  "  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    // Sends the scheduler's state, spool and logs into the test's folder and has it look for
    // backends in the bin folder filled above. Only the data files are the system's.
    writeFile(folder_ + "/etc/cups-files.conf",
              schedulerAccount() + "ServerRoot " + folder_ + "/etc\nRequestRoot " + folder_ +
                  "/spool\nTempDir " + folder_ + "/spool/tmp\nCacheDir " + folder_ +
                  "/cache\nStateDir " + folder_ + "/state\nServerBin " + folder_ +
                  "/bin\nDataDir /usr/share/cups\nAccessLog " + folder_ +
                  "/log/access_log\nErrorLog " + folder_ + "/log/error_log\nPageLog " + folder_ +
                  "/log/page_log\n");
    // With -f cupsd stays in the foreground, so the process started here is the scheduler itself
    // and stop() signals the right one.
    cupsd_ = ServerProcess({"/usr/sbin/cupsd", "-f", "-c", folder_ + "/etc/cupsd.conf", "-s",
                            folder_ + "/etc/cups-files.conf"},
                           {}, folder_ + "/log/cupsd.out");
    started_ = waitUntilListening([&] { return unixListening(socket_); }, kGenerousTimeout);
    if (!started_) whyNot_ = "cupsd did not start; see " + folder_ + "/log";
}

// The scheduler has to end first, since it still writes into the folder. The folder's name is
// empty when cupsd was not installed, and then there is nothing to remove.
PrintServer::~PrintServer() {
    cupsd_.stop();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::vector<std::pair<std::string, std::string>> PrintServer::clientEnvironment() const {
    // The client set-up of the machine (client.conf, lpoptions) is not read.
    return {{"CUPS_SERVER", socket_}, {"HOME", folder_}};
}

std::string PrintServer::queueUri(const std::string& queue) const {
    return "ipp://127.0.0.1:" + std::to_string(port_) + "/printers/" + queue;
}

// Runs a client command against this scheduler and returns its exit status: 127 if it could not be
// executed, -1 if a signal ended it or it ran out of time and was killed. The command must not be
// empty, as its first word is looked up as the program.
int PrintServer::run(const std::vector<std::string>& command) {
    std::vector<std::string> resolved = command;
    resolved.front() = systemProgram(command.front());
    const pid_t pid = spawn(resolved, clientEnvironment(), folder_ + "/log/commands.out");
    int status = 0;
    const auto deadline = Clock::now() + kGenerousTimeout;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::usleep(5000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PrintServer::addQueue(const std::string& queue, const std::string& deviceUri,
                           const std::vector<std::string>& extra) {
    // The order matters to lpadmin: -E after -p enables the queue and lets it accept jobs, while
    // before -p it asks for encryption. The raw model passes the data through unfiltered.
    std::vector<std::string> command = {"lpadmin", "-p", queue, "-E", "-v", deviceUri, "-m", "raw"};
    command.insert(command.end(), extra.begin(), extra.end());
    return run(command) == 0;
}

// The backend reports its reason only while it handles a job, so a small one is printed to bring
// the queue into the state. That job stays in the queue's list and counts in later calls of jobs()
// and waitForCompleted().
bool PrintServer::addQueueInState(const std::string& queue, const std::string& reason) {
    if (!addQueue(queue, "kelvane-state:/" + reason)) return false;
    const std::string file = folder_ + "/state-job.txt";
    writeFile(file, "state\n");
    if (run({"lp", "-d", queue, file}) != 0) return false;
    // For reasons that begin with "offline" the backend sleeps on after taking the data, so its
    // job is awaited in processing, not as completed.
    if (reason.rfind("offline", 0) == 0) return waitForJobState(queue, IPP_JSTATE_PROCESSING);
    return waitForCompleted(queue, 1);
}

// Asks the scheduler anew on each call, over a connection of its own. An empty result can also
// mean that the scheduler did not answer, as after stop().
std::vector<PrintServer::Job> PrintServer::jobs(const std::string& queue) {
    std::vector<Job> result;
    http_t* http = httpConnect2(socket_.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                                5000, nullptr);
    if (http == nullptr) return result;
    cups_job_t* list = nullptr;
    // The 0 asks for the jobs of all users, not just the caller's, and the last argument includes
    // finished ones.
    const int count = cupsGetJobs2(http, &list, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < count; ++i) {
        // Title and user may be null and become empty strings. The values are copied, because the
        // list is freed right after the loop.
        result.push_back(Job{list[i].id, list[i].title ? list[i].title : "",
                             list[i].user ? list[i].user : "", list[i].state});
    }
    cupsFreeJobs(count, list);
    httpClose(http);
    std::sort(result.begin(), result.end(), [](const Job& a, const Job& b) { return a.id < b.id; });
    return result;
}

// Counts the queue's completed jobs since it was set up, not since this call: to wait for one more
// after two have finished, pass 3.
bool PrintServer::waitForCompleted(const std::string& queue, std::size_t count, Timeout timeout) {
    return waitUntilListening(
        [&] {
            const auto all = jobs(queue);
            return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const Job& j) {
                       return j.state == IPP_JSTATE_COMPLETED;
                   })) >= count;
        },
        timeout);
}

// One job in the state is enough. The list is only sampled, so a state that a job passes through
// quickly can be missed between two looks.
bool PrintServer::waitForJobState(const std::string& queue, int state, Timeout timeout) {
    return waitUntilListening(
        [&] {
            const auto all = jobs(queue);
            return std::any_of(all.begin(), all.end(),
                               [&](const Job& j) { return j.state == state; });
        },
        timeout);
}

// Ends the scheduler but keeps the folder, so its logs can be read until the object is destroyed.
void PrintServer::stop() { cupsd_.stop(); }

// ---------------------------------------------------------------------------

IppPrinter::IppPrinter(const BackendListener& listener, const std::string& keys) {
    // Without ippeveprinter the constructor returns here, with folder_ still empty and no process
    // started.
    const std::string program = systemProgram("ippeveprinter");
    if (program.find('/') == std::string::npos) return;
    folder_ = makeFolder("kelvane-ipp");
    ::mkdir((folder_ + "/spool").c_str(), 0755);
    // ippeveprinter will not start without a message bus for its service
    // announcement; this one answers on a socket of the test's own.
    const std::string bus = folder_ + "/bus";
    // A bus that listens only on this path and lets any client connect, own names and send.
    writeFile(folder_ + "/bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>system</type><listen>unix:path=" +
                  bus +
                  "</listen><auth>EXTERNAL</auth>"
                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                  "<allow receive_sender=\"*\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                  "<allow user=\"*\"/></policy></busconfig>\n");
    // With --nofork the daemon stays the process started here, which stop() can then end.
    bus_ = ServerProcess(
        {"dbus-daemon", "--config-file=" + folder_ + "/bus.conf", "--nofork", "--nopidfile"}, {},
        folder_ + "/bus.log");
    // The printer needs the bus from its start, so it is not launched until the bus answers.
    if (!waitUntilListening([&] { return unixListening(bus); }, kGenerousTimeout)) return;
    // The printer's print command hands the document to the listener as it is.
    const std::string command = folder_ + "/print-command";
    // ippeveprinter gives the document's file name as $1. The script needs bash, because /dev/tcp
    // is a redirection of that shell and not a real file.
    writeFile(command,
              "#!/bin/bash\nexec cat \"$1\" >/dev/tcp/127.0.0.1/" +
                  std::to_string(listener.port()) + "\n",
              0755);
    port_ = freeLoopbackPort();
    // ippeveprinter auto-types an application/octet-stream document by its
    // first bytes and refuses what it does not recognize, so it also takes
    // documents as raw.
    std::vector<std::string> arguments = {program,
                                          "-p",
                                          std::to_string(port_),
                                          "-n",
                                          "localhost",
                                          "-r",
                                          "off",
                                          "-f",
                                          "application/vnd.cups-raw,application/octet-stream",
                                          "-c",
                                          command,
                                          "-d",
                                          folder_ + "/spool",
                                          "kelvane-test"};
    // Its TLS certificate: localhost.crt and localhost.key in `keys`.
    if (!keys.empty()) arguments.insert(arguments.begin() + 1, {"-K", keys});
    // The bus address points the printer to the private bus instead of the machine's, and HOME to
    // the test's folder.
    printer_ = ServerProcess(arguments,
                             {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + bus}, {"HOME", folder_}},
                             folder_ + "/ippeveprinter.log");
    started_ = waitUntilListening([&] { return tcpListening(port_); }, kGenerousTimeout);
}

// The printer goes before the bus it is connected to, and the folder last, as both still use files
// in it.
IppPrinter::~IppPrinter() {
    printer_.stop();
    bus_.stop();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::string IppPrinter::uri(bool tls) const {
    return std::string(tls ? "ipps" : "ipp") + "://127.0.0.1:" + std::to_string(port_) +
           "/ipp/print";
}

// Sets only HOME, unlike PrintServer's: there is no scheduler to name here, and clients reach the
// printer by uri().
std::vector<std::pair<std::string, std::string>> IppPrinter::clientEnvironment() const {
    return {{"HOME", folder_}};
}

}  // namespace kelvane::e2e
