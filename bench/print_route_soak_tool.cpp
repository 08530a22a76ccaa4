// Labels through the print route while the way fails: a private CUPS
// scheduler behind the tests' IPP fault proxy, and the print system device
// of the program, driven as the program drives it (open, the label's bytes,
// its end, the end of a run) under the program's signal hub. Before a share
// of the labels a fault of a random kind is set for a random IPP operation
// (seeded), and some labels get SIGTERM at a random moment, after which the
// "run" ends (the device closed, its unanswered job canceled) and a new one
// begins. At the end every label must be either printed once and handed over
// ("sent"), or reported failed, with the job that the server made of it
// canceled; the process's RSS and open descriptors are sampled as it goes.
//
//   print_route_soak_tool [--labels N] [--seed S] [--fault-every N] [--stop-every N]
//                         [--fault-kind K]

#include <cups/ipp.h>
#include <dirent.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "e2e/ipp_fault_proxy.h"
#include "e2e/print_server.h"
#include "interfaces/termination_request.h"
#include "platform/printer/printer_print_system.h"
#include "platform/system/signal_hub.h"
#include "platform/system/worker_signals.h"

namespace {

using namespace kelvane;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Fault = e2e::IppFaultProxy::Fault;
using e2e::HostileAnswer;

int argument(int argc, char** argv, std::string_view name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] == name) return std::atoi(argv[i + 1]);
    }
    return fallback;
}

long residentKib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE) / 1024;
}

/// The heap in use (glibc's count of the bytes handed out, the servers' side
/// of this process too), in KiB.
long heapInUseKib() { return static_cast<long>(::mallinfo2().uordblks / 1024); }

/// The inodes of the TCP sockets whose far end is `port` on this machine.
std::set<unsigned long> socketsTo(std::uint16_t port) {
    std::set<unsigned long> found;
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream lines(table);
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
            unsigned long inode = 0;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            const std::size_t colon = remote.rfind(':');
            if (colon != std::string::npos &&
                std::stoul(remote.substr(colon + 1), nullptr, 16) == port) {
                found.insert(inode);
            }
        }
    }
    return found;
}

/// The program's side of the descriptors: its connections to the print
/// server (the proxy's port), and every descriptor that is no socket (pipes,
/// files; the servers' side has a fixed few). The proxy's and the printer's
/// own sockets are theirs: a relay that waits for the scheduler keeps its
/// two for up to 30 s after the program has gone.
struct Descriptors {
    int connections = 0;
    int others = 0;
};

Descriptors programDescriptors(std::uint16_t proxyPort) {
    const std::set<unsigned long> toTheProxy = socketsTo(proxyPort);
    Descriptors counted;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) return counted;
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
        char target[64] = {};
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        if (::readlink(path.c_str(), target, sizeof target - 1) < 0) continue;
        const std::string_view text(target);
        if (!text.starts_with("socket:[")) {
            ++counted.others;
        } else if (toTheProxy.count(std::stoul(std::string(text.substr(8)))) != 0) {
            ++counted.connections;
        }
    }
    ::closedir(folder);
    return counted;
}

/// SIGTERM to the main thread after a delay, unless disarmed first; the
/// thread takes no signal itself.
class StopTimer {
  public:
    StopTimer(pthread_t target, milliseconds delay) {
        const WorkerSignalMask mask;
        thread_ = std::thread([this, target, delay] {
            std::unique_lock lock(mutex_);
            if (!changed_.wait_for(lock, delay, [this] { return disarmed_; })) {
                ::pthread_kill(target, SIGTERM);
                fired_ = true;
            }
        });
    }
    ~StopTimer() { disarm(); }
    /// No SIGTERM after this returns.
    void disarm() {
        {
            const std::lock_guard lock(mutex_);
            disarmed_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    StopTimer(const StopTimer&) = delete;
    StopTimer& operator=(const StopTimer&) = delete;
    /// Whether SIGTERM went out; once the timer is disarmed.
    bool fired() {
        const std::lock_guard lock(mutex_);
        return fired_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool disarmed_ = false;
    bool fired_ = false;
    std::thread thread_;
};

struct FaultKind {
    const char* name;
    Fault fault;
    HostileAnswer hostile;
    int holdMs;
    int status;
    int weight;
};

const std::vector<FaultKind> kFaults = {
    {"drop", Fault::Drop, {}, 0, 0, 10},
    {"hold", Fault::Hold, {}, 150, 0, 6},
    {"hold past the bound", Fault::Hold, {}, 900, 0, 4},
    {"server error", Fault::Answer, {}, 0, IPP_STATUS_ERROR_INTERNAL, 6},
    {"not accepting", Fault::Answer, {}, 0, IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS, 4},
    {"answer lost", Fault::LoseAnswer, {}, 0, 0, 10},
    {"foreign request-id", Fault::ForeignId, {}, 0, 0, 8},
    {"401", Fault::Unauthorized, {}, 0, 0, 4},
    {"trickled headers", Fault::Hostile, HostileAnswer::TrickleHeaders, 0, 0, 3},
    {"trickled body", Fault::Hostile, HostileAnswer::TrickleBody, 0, 0, 3},
    {"flood of headers", Fault::Hostile, HostileAnswer::FloodHeaders, 0, 0, 1},
    {"flood of chunks", Fault::Hostile, HostileAnswer::FloodChunks, 0, 0, 2},
    {"split 101", Fault::Hostile, HostileAnswer::Split101, 0, 0, 2},
    {"101 after 100", Fault::Hostile, HostileAnswer::Continue101, 0, 0, 2},
};
constexpr int kOperations[] = {
    IPP_OP_PRINT_JOB,          IPP_OP_PRINT_JOB, IPP_OP_PRINT_JOB, IPP_OP_GET_PRINTER_ATTRIBUTES,
    IPP_OP_GET_JOB_ATTRIBUTES, IPP_OP_GET_JOBS,  IPP_OP_CANCEL_JOB};

std::string labelData(int label) {
    char text[16];
    std::snprintf(text, sizeof text, "K%05dX", label);
    return text;
}

enum class Outcome { Sent, Failed, Stopped };

/// The server keeps the last 500 jobs: each job's latest state is kept here,
/// looked at more often than 500 labels apart.
void observe(e2e::PrintServer& server, std::map<int, e2e::PrintServer::Job>& jobs) {
    for (const auto& job : server.jobs("label1")) jobs[job.id] = job;
}

/// The program's side: one device per run, under the run's signal hub.
class Station {
  public:
    explicit Station(std::string setting) : setting_(std::move(setting)) {}

    /// One label; a failure or a stop ends the run, as the program's end
    /// does, at endRunIfOver().
    Outcome label(const std::string& data) {
        try {
            if (!device_) begin();
            if (!opened_) {
                if (!device_->open().ok()) return over(Outcome::Failed);
                opened_ = true;
            }
            device_->beginLabel(data);
            for (const char byte : data) {
                if (!device_->writeByte(static_cast<std::uint8_t>(byte)).ok()) {
                    return over(Outcome::Failed);
                }
            }
            if (!device_->endLabel().ok()) return over(Outcome::Failed);
            return Outcome::Sent;
        } catch (const TerminationRequest&) {
            return over(Outcome::Stopped);
        }
    }
    /// Closes the device of a run that is over (its unanswered job canceled)
    /// and lets its signal hub go; no SIGTERM may come after.
    void endRunIfOver() {
        if (runOver_) endRun(Outcome::Sent);
        runOver_ = false;
    }
    /// The end of the last mode: the earlier jobs are waited for.
    void finish() {
        try {
            if (device_ && opened_) device_->finishLabels();
        } catch (const TerminationRequest&) {
        }
        runOver_ = true;
    }
    int runs() const { return runs_; }

  private:
    void begin() {
        hub_ = std::make_unique<SignalHub>();
        PrintSystemPrinter::Limits limits;
        limits.connect = milliseconds{1000};
        limits.request = milliseconds{500};
        limits.previousJob = std::chrono::seconds(10);
        device_ = std::make_unique<PrintSystemPrinter>(setting_, *hub_, hub_->wakeFd(), limits);
        ++runs_;
    }
    Outcome over(Outcome outcome) {
        runOver_ = true;
        return outcome;
    }
    Outcome endRun(Outcome outcome) {
        if (device_) device_->close();
        device_.reset();
        hub_.reset();
        opened_ = false;
        return outcome;
    }

    std::string setting_;
    std::unique_ptr<SignalHub> hub_;
    std::unique_ptr<PrintSystemPrinter> device_;
    bool opened_ = false;
    bool runOver_ = false;
    int runs_ = 0;
};

/// What the tool is asked for.
struct Settings {
    int labels = 10000;
    int seed = 22;
    int faultEvery = 12;  ///< one label in this many meets a fault; 0: none
    int stopEvery = 100;  ///< one label in this many gets SIGTERM; 0: none
    int onlyKind = -1;    ///< one kind of fault only (its place in kFaults), to see what each costs
};

/// What the check of the labels found.
struct Tally {
    int sent = 0;
    int failed = 0;
    int failedWithJob = 0;
    int failedJobCanceled = 0;
    int printedBeforeCancel = 0;
    int wrong = 0;
};

/// The samples of the process's resources.
struct Samples {
    long firstRss = 0;
    long peakRss = 0;
    long firstHeap = 0;
    long peakHeap = 0;
    Descriptors firstFds;
    Descriptors peakFds;
};

class Soak {
  public:
    Soak(const Settings& settings, e2e::PrintServer& server)
        : settings_(settings),
          server_(server),
          proxy_(server.port()),
          station_("ipp://" + proxy_.server() + "/printers/label1"),
          random_(static_cast<unsigned>(settings.seed)),
          outcomes_(static_cast<std::size_t>(settings.labels)),
          whatMet_(static_cast<std::size_t>(settings.labels)),
          answerMayBeLost_(static_cast<std::size_t>(settings.labels)) {
        for (const FaultKind& kind : kFaults) totalWeight_ += kind.weight;
    }

    void run(e2e::BackendListener& printer) {
        const auto started = Clock::now();
        for (int i = 0; i < settings_.labels; ++i) {
            runLabel(i);
            if (i % 200 == 0) observe(server_, jobs_);
            if (i % 500 == 0 || i == settings_.labels - 1) sample(i, started);
        }
        for (const int operation : kOperations) proxy_.setRule({operation});
        station_.finish();
        station_.endRunIfOver();
        seconds_ = std::chrono::duration<double>(Clock::now() - started).count();
        settle();
        check(printer);
    }
    int report() const;

  private:
    /// Sets the label's fault, if any; the SIGTERM that it gets, if any.
    std::unique_ptr<StopTimer> plan(int i);
    void runLabel(int i);
    void sample(int i, Clock::time_point started);
    /// Waits until the server holds no active job.
    void settle();
    void check(e2e::BackendListener& printer);

    Settings settings_;
    e2e::PrintServer& server_;
    e2e::IppFaultProxy proxy_;
    Station station_;
    std::mt19937 random_;
    int totalWeight_ = 0;
    std::map<std::string, int> faultsSet_;
    std::vector<Outcome> outcomes_;
    std::map<int, e2e::PrintServer::Job> jobs_;
    std::vector<std::string> whatMet_;
    /// The label's Print-Job may reach the server without its answer coming back.
    std::vector<bool> answerMayBeLost_;
    int stops_ = 0;
    Samples samples_;
    Tally tally_;
    double seconds_ = 0;
};

std::unique_ptr<StopTimer> Soak::plan(int i) {
    const auto at = static_cast<std::size_t>(i);
    for (const int operation : kOperations) proxy_.setRule({operation});
    const auto every = [this](int count) {
        return count > 0 && random_() % static_cast<unsigned>(count) == 0;
    };
    if (every(settings_.faultEvery)) {
        int pick = static_cast<int>(random_() % static_cast<unsigned>(totalWeight_));
        std::size_t k = 0;
        while (pick >= kFaults[k].weight) pick -= kFaults[k++].weight;
        if (settings_.onlyKind >= 0)
            k = static_cast<std::size_t>(settings_.onlyKind) % kFaults.size();
        const FaultKind& kind = kFaults[k];
        const int operation = kOperations[random_() % std::size(kOperations)];
        proxy_.setRule(
            {operation, kind.fault, e2e::Timeout{kind.holdMs}, kind.status, kind.hostile});
        ++faultsSet_[kind.name];
        whatMet_[at] = std::string(kind.name) + " on operation " + std::to_string(operation);
        answerMayBeLost_[at] = operation == IPP_OP_PRINT_JOB &&
                               (kind.fault == Fault::LoseAnswer || kind.fault == Fault::ForeignId);
    }
    if (!every(settings_.stopEvery)) return nullptr;
    whatMet_[at] += " and a stop";
    answerMayBeLost_[at] = true;
    // Within the label's few milliseconds, or the faults' longer waits.
    const unsigned within = random_() % 4 == 0 ? 600 : 25;
    return std::make_unique<StopTimer>(::pthread_self(), milliseconds{random_() % within});
}

void Soak::runLabel(int i) {
    std::unique_ptr<StopTimer> stop = plan(i);
    outcomes_[static_cast<std::size_t>(i)] = station_.label(labelData(i));
    // A stop that came after the label ends the run at the next one.
    if (stop) {
        stop->disarm();
        if (stop->fired()) ++stops_;
    }
    stop.reset();
    station_.endRunIfOver();
}

void Soak::sample(int i, Clock::time_point started) {
    const long rss = residentKib();
    const long heap = heapInUseKib();
    const Descriptors fds = programDescriptors(proxy_.port());
    Samples& s = samples_;
    if (i == 0) {
        s.firstRss = rss;
        s.firstHeap = heap;
        s.firstFds = fds;
    }
    s.peakRss = std::max(s.peakRss, rss);
    s.peakHeap = std::max(s.peakHeap, heap);
    s.peakFds.connections = std::max(s.peakFds.connections, fds.connections);
    s.peakFds.others = std::max(s.peakFds.others, fds.others);
    std::fprintf(stderr,
                 "label %5d: RSS %ld KiB, heap in use %ld KiB, %d connections, %d other "
                 "descriptors, %d runs, %.0f s\n",
                 i, rss, heap, fds.connections, fds.others, station_.runs(),
                 std::chrono::duration<double>(Clock::now() - started).count());
}

void Soak::settle() {
    for (int wait = 0; wait < 300; ++wait) {
        observe(server_, jobs_);
        bool active = false;
        for (const auto& [id, job] : jobs_) active = active || job.state < IPP_JSTATE_CANCELED;
        if (!active) break;
        std::this_thread::sleep_for(milliseconds{100});
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

void Soak::check(e2e::BackendListener& printer) {
    std::map<std::string, int> printed;
    for (const std::string& job : printer.jobs()) ++printed[job];
    std::map<std::string, std::vector<int>> jobStates;
    for (const auto& [id, job] : jobs_) jobStates[job.title].push_back(job.state);
    Tally& t = tally_;
    for (int i = 0; i < settings_.labels; ++i) {
        const std::string data = labelData(i);
        const std::string& what = whatMet_[static_cast<std::size_t>(i)];
        const int copies = printed.count(data) != 0 ? printed[data] : 0;
        const std::vector<int>& states = jobStates[data];
        if (outcomes_[static_cast<std::size_t>(i)] == Outcome::Sent) {
            ++t.sent;
            if (copies != 1 || states.size() != 1 || states[0] != IPP_JSTATE_COMPLETED) {
                ++t.wrong;
                std::fprintf(stderr, "label %s: sent, printed %d times, %zu jobs\n", data.c_str(),
                             copies, states.size());
            }
            continue;
        }
        ++t.failed;
        if (!states.empty()) ++t.failedWithJob;
        bool canceled = copies == 0;
        for (const int state : states) canceled = canceled && state == IPP_JSTATE_CANCELED;
        if (canceled) {
            if (!states.empty()) ++t.failedJobCanceled;
            continue;
        }
        // The server made the job and its answer was lost (or a stop came
        // before it), and a job of a few bytes printed within the
        // milliseconds before the cancel could reach it.
        if (answerMayBeLost_[static_cast<std::size_t>(i)] && copies == 1 && states.size() == 1) {
            ++t.printedBeforeCancel;
            std::fprintf(stderr, "label %s: failed (%s), printed before the cancel, job state %d\n",
                         data.c_str(), what.c_str(), states[0]);
            continue;
        }
        ++t.wrong;
        std::fprintf(stderr, "label %s: failed (%s), printed %d times, %zu jobs, first state %d\n",
                     data.c_str(), what.c_str(), copies, states.size(),
                     states.empty() ? 0 : states[0]);
    }
}

int Soak::report() const {
    const Tally& t = tally_;
    bench::report("labels", settings_.labels, "", "seed " + std::to_string(settings_.seed));
    bench::report("sent and printed once", t.sent, "labels");
    bench::report("reported failed", t.failed, "labels");
    bench::report("failed whose job the server made", t.failedWithJob, "labels");
    bench::report("  that job canceled before it printed", t.failedJobCanceled, "labels");
    bench::report("  that job printed before the cancel reached it", t.printedBeforeCancel,
                  "labels", "its answer lost or a stop after the job was made");
    bench::report("neither (must be 0)", t.wrong, "labels");
    int faultCount = 0;
    for (const auto& [name, count] : faultsSet_) faultCount += count;
    bench::report("faults set", faultCount, "labels");
    for (const auto& [name, count] : faultsSet_) bench::report("fault: " + name, count, "labels");
    bench::report("stops (SIGTERM sent)", stops_, "");
    bench::report("runs", station_.runs(), "");
    bench::report("time", seconds_, "s");
    const Samples& s = samples_;
    const Descriptors endFds = programDescriptors(proxy_.port());
    bench::report("RSS at the first label", static_cast<double>(s.firstRss), "KiB");
    bench::report("RSS at most", static_cast<double>(s.peakRss), "KiB");
    bench::report("RSS at the end", static_cast<double>(residentKib()), "KiB");
    bench::report("heap in use at the first label", static_cast<double>(s.firstHeap), "KiB");
    bench::report("heap in use at most", static_cast<double>(s.peakHeap), "KiB");
    bench::report("heap in use at the end", static_cast<double>(heapInUseKib()), "KiB");
    bench::report("connections to the server at the first label", s.firstFds.connections, "");
    bench::report("connections to the server at most", s.peakFds.connections, "");
    bench::report("connections to the server at the end", endFds.connections, "");
    bench::report("other descriptors at the first label", s.firstFds.others, "");
    bench::report("other descriptors at most", s.peakFds.others, "");
    bench::report("other descriptors at the end", endFds.others, "");
    return t.wrong == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    settings.labels = argument(argc, argv, "--labels", settings.labels);
    settings.seed = argument(argc, argv, "--seed", settings.seed);
    settings.faultEvery = argument(argc, argv, "--fault-every", settings.faultEvery);
    settings.stopEvery = argument(argc, argv, "--stop-every", settings.stopEvery);
    settings.onlyKind = argument(argc, argv, "--fault-kind", settings.onlyKind);
    e2e::PrintServer server;
    if (!server.started()) {
        std::fprintf(stderr, "bench: %s\n", server.whyNotStarted().c_str());
        return 1;
    }
    e2e::BackendListener printer;
    if (!server.addQueue("label1", printer.deviceUri())) return 1;
    Soak soak(settings, server);
    soak.run(printer);
    return soak.report();
}
