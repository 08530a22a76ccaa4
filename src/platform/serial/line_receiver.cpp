#include "platform/serial/line_receiver.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/system/signal_hub.h"
#include "platform/system/worker_signals.h"

namespace kelvane {

namespace {

void receive(int lineFd, int stopFd, int wakeFd, ReceiveSink& sink,
             const LineReceiver::ChunkHandler& onChunk) {
    std::array<pollfd, 3> fds{{{lineFd, POLLIN, 0}, {stopFd, POLLIN, 0}, {wakeFd, POLLIN, 0}}};
    std::array<std::uint8_t, 512> buffer{};
    while (true) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            sink.lineGone();
            return;
        }
        if (fds[1].revents != 0) return;
        if ((fds[2].revents & POLLIN) != 0) {
            SignalHub::drain(wakeFd);
            sink.wake();
        }
        const short line = fds[0].revents;
        if ((line & POLLIN) != 0) {
            const ssize_t n = ::read(lineFd, buffer.data(), buffer.size());
            if (n > 0) {
                onChunk(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            // 0 (end of stream), EIO (hung up) or a reset connection.
            sink.lineGone();
            return;
        }
        if ((line & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            sink.lineGone();
            return;
        }
    }
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

LineReceiver::~LineReceiver() { stop(); }

bool LineReceiver::start(int lineFd, SignalHub& signals, ReceiveSink& sink, ChunkHandler onChunk,
                         std::string& reason) {
    stop();
    try {
        wakeFd_ = signals.subscribe();
    } catch (const std::runtime_error& e) {
        reason = e.what();
        return false;
    }
    signals_ = &signals;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        reason = std::string("cannot make the receiver's pipe: ") + std::strerror(errno);
        stop();
        return false;
    }
    stopRead_ = pipeFds[0];
    stopWrite_ = pipeFds[1];
    try {
        // The signals stay with the main thread's waits; the receiver hears of
        // them through its wake pipe.
        const WorkerSignalMask mask;
        thread_ =
            std::thread(receive, lineFd, stopRead_, wakeFd_, std::ref(sink), std::move(onChunk));
    } catch (const std::system_error& e) {
        reason = std::string("cannot start the receiver: ") + e.what();
        stop();
        return false;
    }
    return true;
}

void LineReceiver::stop() {
    if (thread_.joinable()) {
        const char byte = 1;
        while (::write(stopWrite_, &byte, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    closeFd(stopRead_);
    closeFd(stopWrite_);
    if (signals_ != nullptr && wakeFd_ >= 0) signals_->unsubscribe(wakeFd_);
    signals_ = nullptr;
    wakeFd_ = -1;
}

}  // namespace kelvane
