#pragma once

// A connected pair of packet sockets: every write() on one end arrives as one
// message at the other, so a test can see how many writes a display made.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvane::testing_packets {

class PacketPair {
  public:
    PacketPair() {
        std::array<int, 2> ends{};
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0) {
            throw std::runtime_error("socketpair failed");
        }
        writeEnd_ = ends[0];
        readEnd_ = ends[1];
    }
    ~PacketPair() {
        closeWriteEnd();
        closeReadEnd();
    }
    PacketPair(const PacketPair&) = delete;
    PacketPair& operator=(const PacketPair&) = delete;

    /// Where the display writes.
    int writeEnd() const { return writeEnd_; }

    /// The messages written so far (the writer has finished writing them).
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        while (auto message = next()) out.push_back(*message);
        return out;
    }

    void closeReadEnd() {
        if (readEnd_ >= 0) close(readEnd_);
        readEnd_ = -1;
    }
    void closeWriteEnd() {
        if (writeEnd_ >= 0) close(writeEnd_);
        writeEnd_ = -1;
    }

  private:
    std::optional<std::string> next() {
        pollfd ready{.fd = readEnd_, .events = POLLIN, .revents = 0};
        // The writes are done before this is called: anything written is there now.
        if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLIN) == 0) return std::nullopt;
        std::string buffer(1 << 18, '\0');
        const ssize_t n = recv(readEnd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n <= 0) return std::nullopt;
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
    }

    int writeEnd_ = -1;
    int readEnd_ = -1;
};

}  // namespace kelvane::testing_packets
