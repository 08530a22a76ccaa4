#include "platform/system/non_blocking_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/system/pty_master.h"

namespace kelvane {

namespace {

/// The same file as `fd` opened anew, non-blocking, or -1.
int reopenNonBlocking(int fd, const struct stat& found) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // O_NOCTTY: a terminal opened here never becomes the controlling one.
    const int own = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (own < 0) return -1;
    struct stat opened {};
    // Checked after opening: file system, inode and device number must all match, so the bytes
    // cannot go to a different file.
    if (::fstat(own, &opened) != 0 || opened.st_dev != found.st_dev ||
        opened.st_ino != found.st_ino || opened.st_rdev != found.st_rdev) {
        ::close(own);
        return -1;
    }
    return own;
}

}  // namespace

NonBlockingWriter::NonBlockingWriter(int fd) : fd_(fd) {
    struct stat found {};
    if (::fstat(fd_, &found) != 0) return;
    if (S_ISREG(found.st_mode) || S_ISBLK(found.st_mode)) {
        way_ = Way::Plain;
    } else if (S_ISSOCK(found.st_mode)) {
        way_ = Way::Socket;
    } else if ((S_ISCHR(found.st_mode) || S_ISFIFO(found.st_mode)) && !isPtyMaster(fd_) &&
               (own_ = reopenNonBlocking(fd_, found)) >= 0) {
        way_ = Way::OwnDescription;
    }
}

NonBlockingWriter::~NonBlockingWriter() {
    if (own_ >= 0) ::close(own_);
}

ssize_t NonBlockingWriter::write(const char* bytes, std::size_t length) const {
    switch (way_) {
        case Way::OwnDescription:
            return ::write(own_, bytes, length);
        case Way::Socket:
            return ::send(fd_, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        case Way::Plain:
            return ::write(fd_, bytes, length);
        case Way::PollThenWrite:
            break;
    }
    // The description is the shell's: O_NONBLOCK set on it, even for the
    // moment of a write, stays set when the program is killed meanwhile. It
    // is written blocking, only once poll said it has room, and in pieces
    // small enough to fit that room (see kPollWritePiece).
    pollfd room{fd_, POLLOUT, 0};
    int ready = 0;
    do {
        ready = ::poll(&room, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return -1;
    if (ready == 0) {
        errno = EAGAIN;
        return -1;
    }
    // An error or a hang-up is told by the write itself.
    return ::write(fd_, bytes, std::min(length, kPollWritePiece));
}

}  // namespace kelvane
