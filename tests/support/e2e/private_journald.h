#pragma once

#include <string>
#include <vector>

#include "e2e/journal_socket.h"
#include "e2e/process_options.h"

namespace kelvane::e2e {

/// A real systemd-journald of the test's own: a program started through wrap()
/// runs in a private mount namespace with a fresh /run/systemd, where this
/// journald listens on /run/systemd/journal and writes its files into a
/// temporary folder (bound as /run/log). The journald stops when the program
/// ends; entries() reads the files back with journalctl. It needs the same
/// namespace as JournalSocket, where journald runs as the namespace's root. The program is a child
/// of a shell there, so signals sent to the started process do not reach it.
class PrivateJournald {
  public:
    PrivateJournald();
    ~PrivateJournald();
    PrivateJournald(const PrivateJournald&) = delete;
    PrivateJournald& operator=(const PrivateJournald&) = delete;

    /// Whether systemd-journald and journalctl are here and a namespace can be made.
    static bool available();

    void wrap(ProcessOptions& options) const;

    /// journalctl -D over the files with `matches` (such as "KELVANE_ERROR=68",
    /// "-p", "err"), in the export format, read back as entries.
    std::vector<JournalFields> entries(const std::vector<std::string>& matches = {}) const;

  private:
    std::string folder_;
};

/// Entries in journalctl's export format: fields as in the native protocol,
/// an empty line after each entry.
std::vector<JournalFields> parseJournalExport(std::string_view text);

}  // namespace kelvane::e2e
