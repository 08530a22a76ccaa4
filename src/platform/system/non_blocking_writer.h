#pragma once

#include <sys/types.h>

#include <cstddef>

namespace kelvane {

/// The largest piece written blocking to a descriptor that only poll can
/// tell has room. A terminal reports room (POLLOUT) once fewer than 256 bytes
/// wait in its output queue and its driver can take more: a serial port's or
/// the console's driver then takes far more than a piece (its buffer holds
/// kilobytes), and a pty whose reader reads takes it at once. A piece that
/// still finds no room (a pty whose reader stopped reading at that moment, a
/// line end that a terminal's output settings make two bytes) waits inside
/// write(2), where any signal of the program's ends the wait at once (its
/// handlers are installed without SA_RESTART): the write returns what it
/// wrote, or EINTR. Small pieces keep that wait short and rare; a writer
/// thread would remove it but leave a thread in a write that nothing ends.
inline constexpr std::size_t kPollWritePiece = 256;

/// Writes to a descriptor the program was given (its terminal, a pipe), which
/// shares its open file description with the shell, without waiting for room
/// and without ever setting O_NONBLOCK on that description: a terminal or a
/// pipe is opened again through /proc/self/fd as a description of the
/// program's own, non-blocking; a socket is sent to with MSG_DONTWAIT; a
/// regular file never blocks. Where none of these works (the reopen refused,
/// as for a terminal of another user's, or a pty master, whose path opened
/// again would be a new pty) the description is polled for room and written
/// blocking, a piece of at most kPollWritePiece bytes at a time: O_NONBLOCK
/// set around each write would stay set on the shell's terminal when the
/// program is killed during one.
class NonBlockingWriter {
  public:
    explicit NonBlockingWriter(int fd);
    ~NonBlockingWriter();
    NonBlockingWriter(const NonBlockingWriter&) = delete;
    NonBlockingWriter& operator=(const NonBlockingWriter&) = delete;

    /// As write(2); -1 with EAGAIN when nothing fits now. A write may take
    /// fewer bytes than given (a piece).
    ssize_t write(const char* bytes, std::size_t length) const;
    /// The descriptor to poll for room.
    int pollFd() const { return own_ >= 0 ? own_ : fd_; }

  private:
    enum class Way { OwnDescription, Socket, Plain, PollThenWrite };

    int fd_;
    int own_ = -1;
    Way way_ = Way::PollThenWrite;
};

}  // namespace kelvane
