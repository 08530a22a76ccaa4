/*
 * Runs a background thread that reads a serial line and passes the bytes on in chunks. start()
 * subscribes to a signal wake pipe and launches the thread. Its loop then polls the line, the stop
 * pipe and the wake pipe until it is told to stop or the line ends. stop() joins the thread before
 * it gives the pipe back, and must not be called from a sink callback, because the thread would
 * then join itself.
 */
#include "platform/serial/line_receiver.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "platform/system/signal_hub.h"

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
        // Stop is checked first, so a line that keeps delivering data cannot delay it beyond the
        // current chunk.
        if (fds[1].revents != 0) return;
        if ((fds[2].revents & POLLIN) != 0) {
            SignalHub::drain(wakeFd);
            sink.wake();
        }
        const short line = fds[0].revents;
        // Input is read before a hang-up is considered: when POLLIN and POLLHUP come together, the
        // bytes still buffered are delivered before lineGone().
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
    // Set only once the subscription has succeeded, since stop() uses it to decide whether there
    // is a pipe to give back.
    signals_ = &signals;
    try {
        // The signals stay with the main thread's waits; the receiver hears of
        // them through its wake pipe.
        thread_.emplace("the receiver",
                        [lineFd, wakeFd = wakeFd_, &sink, onChunk = std::move(onChunk)](
                            int stopFd) { receive(lineFd, stopFd, wakeFd, sink, onChunk); });
    } catch (const std::system_error& e) {
        reason = e.what();
        stop();
        return false;
    }
    return true;
}

void LineReceiver::stop() {
    // The thread has to be gone first, because it polls wakeFd_ until it ends.
    thread_.reset();
    if (signals_ != nullptr && wakeFd_ >= 0) signals_->unsubscribe(wakeFd_);
    signals_ = nullptr;
    wakeFd_ = -1;
}

}  // namespace kelvane
