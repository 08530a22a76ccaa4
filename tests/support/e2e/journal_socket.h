#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/process_options.h"
#include "e2e/pty_process.h"

namespace kelvane::e2e {

/// One entry as the program sent it: its fields by name.
using JournalFields = std::map<std::string, std::string>;

/// A stand-in for journald's socket: a datagram socket in a folder of its own,
/// read in journald's native protocol. A program started through wrap() runs
/// in a private mount namespace in which that folder is /run/systemd/journal,
/// so libsystemd sends it there instead of to the machine's journal. The
/// namespace is made as mount_namespace.h says (root, or an ordinary user's own
/// user namespace); available() says whether it works here.
class JournalSocket {
  public:
    enum class Kind {
        Reading,  ///< a socket the test reads
        Full,     ///< a socket that is never read: its queue fills, sends wait
        Missing,  ///< no socket at all, as on a system without journald
    };

    explicit JournalSocket(Kind kind = Kind::Reading);
    ~JournalSocket();
    JournalSocket(const JournalSocket&) = delete;
    JournalSocket& operator=(const JournalSocket&) = delete;

    /// Whether the mount namespace can be made here.
    static bool available();

    /// Makes `options` start the program inside the namespace.
    void wrap(ProcessOptions& options) const;

    /// Closes the socket and leaves its file, as a journald that has stopped:
    /// sends to it are refused from then on.
    void stopListening();

    /// The entries that have come so far, in order (Reading only).
    const std::vector<JournalFields>& read();
    /// Reads until `done` holds for the entries, or `timeout`.
    ::testing::AssertionResult waitFor(
        const std::function<bool(const std::vector<JournalFields>&)>& done, std::string_view what,
        Timeout timeout = kGenerousTimeout);
    /// Reads until an entry with this MESSAGE_ID has come; gives its fields.
    JournalFields waitForId(std::string_view messageId, Timeout timeout = kGenerousTimeout);

    /// The entries with this MESSAGE_ID.
    std::vector<JournalFields> withId(std::string_view messageId);
    std::string describe() const;

  private:
    void receive(int timeoutMs);

    std::string folder_;
    std::string path_;
    int fd_ = -1;
    std::vector<JournalFields> entries_;
};

/// The fields of one datagram of journald's native protocol: NAME=value lines,
/// or NAME, a newline, a 64-bit little-endian length, the value and a newline.
JournalFields parseJournalDatagram(std::string_view datagram);

}  // namespace kelvane::e2e
