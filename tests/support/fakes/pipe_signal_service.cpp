#include "fakes/pipe_signal_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace kelvane {

PipeSignalService::PipeSignalService() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2");
    readFd_ = fds[0];
    writeFd_ = fds[1];
}

PipeSignalService::~PipeSignalService() {
    ::close(readFd_);
    ::close(writeFd_);
}

void PipeSignalService::serve() {
    drain();
    pending_ = false;
    ++served_;
    if (onServe) onServe();
}

void PipeSignalService::raise() {
    pending_ = true;
    wakeOnly();
}

void PipeSignalService::wakeOnly() { [[maybe_unused]] const ssize_t n = ::write(writeFd_, "!", 1); }

void PipeSignalService::drain() {
    char buffer[64];
    while (::read(readFd_, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace kelvane
