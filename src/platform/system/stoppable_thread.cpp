/*
 * Runs a body on a worker thread from construction to destruction, with one byte in a pipe as the
 * request to end.
 */
#include "platform/system/stoppable_thread.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/system/worker_signals.h"

namespace kelvane {

StoppableThread::StoppableThread(const std::string& name, std::function<void(int stopFd)> body) {
    int ends[2];
    // Non-blocking: asking the thread to end never waits, however often it is asked.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot make " + name + "'s pipe");
    }
    stopRead_ = ends[0];
    stopWrite_ = ends[1];
    // No destructor runs for an object whose constructor throws, so a failed start closes both
    // ends here.
    try {
        const WorkerSignalMask mask;
        thread_ = std::thread(std::move(body), stopRead_);
    } catch (const std::system_error& e) {
        ::close(stopRead_);
        ::close(stopWrite_);
        throw std::system_error(e.code(), "cannot start " + name);
    }
}

StoppableThread::~StoppableThread() {
    const char byte = 1;
    while (::write(stopWrite_, &byte, 1) < 0 && errno == EINTR) {
    }
    // The body may still poll the read end, so both ends stay open until it has returned.
    thread_.join();
    ::close(stopRead_);
    ::close(stopWrite_);
}

}  // namespace kelvane
