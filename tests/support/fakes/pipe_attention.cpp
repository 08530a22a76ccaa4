/*
 * Pairs an atomic pending flag with a non-blocking pipe, so a thread waiting on wakeFd() wakes
 * when raise() sets the flag.
 */
#include "fakes/pipe_attention.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace kelvane {

PipeAttention::PipeAttention() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2");
    readFd_ = fds[0];
    writeFd_ = fds[1];
}

PipeAttention::~PipeAttention() {
    ::close(readFd_);
    ::close(writeFd_);
}

void PipeAttention::serve() {
    drain();
    pending_ = false;
    ++served_;
    if (onServe) onServe();
}

void PipeAttention::raise() {
    // Set before the write, so whoever the pipe wakes already finds it pending.
    pending_ = true;
    wakeOnly();
}

void PipeAttention::wakeOnly() { [[maybe_unused]] const ssize_t n = ::write(writeFd_, "!", 1); }

void PipeAttention::drain() {
    char buffer[64];
    // Ends at the empty pipe because O_NONBLOCK makes read fail there instead of waiting.
    while (::read(readFd_, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace kelvane
