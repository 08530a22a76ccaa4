#pragma once

#include <sys/types.h>

#include <cstddef>

namespace kelvane {

/// Writes to a descriptor the program was given (its terminal, a pipe), which
/// shares its open file description with the shell, without ever blocking and
/// without leaving O_NONBLOCK on that description: a terminal or a pipe is
/// opened again through /proc/self/fd as a description of the program's own,
/// non-blocking; a socket is sent to with MSG_DONTWAIT; a regular file never
/// blocks. Only where none of these works (the reopen refused, or a pty
/// master, whose path opened again would be a new pty) is O_NONBLOCK set
/// around each write and put back at once.
class NonBlockingWriter {
  public:
    explicit NonBlockingWriter(int fd);
    ~NonBlockingWriter();
    NonBlockingWriter(const NonBlockingWriter&) = delete;
    NonBlockingWriter& operator=(const NonBlockingWriter&) = delete;

    /// As write(2); -1 with EAGAIN when nothing fits now.
    ssize_t write(const char* bytes, std::size_t length) const;
    /// The descriptor to poll for room.
    int pollFd() const { return own_ >= 0 ? own_ : fd_; }

  private:
    enum class Way { OwnDescription, Socket, Plain, FlagAroundWrite };

    int fd_;
    int own_ = -1;
    Way way_ = Way::FlagAroundWrite;
};

}  // namespace kelvane
