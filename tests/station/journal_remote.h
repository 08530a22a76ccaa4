#pragma once

#include <memory>
#include <string>

#include "e2e/pty_process.h"

namespace kelvane::station {

/// systemd-journal-remote on the host, taking the stations' uploads over HTTP
/// on 127.0.0.1 and writing them into a folder of its own, as the collecting
/// host of a site does. Stopped, and its folder removed, by the destructor.
class JournalRemote {
  public:
    /// `besides`: a folder in which to make the remote journal's folder.
    explicit JournalRemote(const std::string& besides);
    ~JournalRemote();
    JournalRemote(const JournalRemote&) = delete;
    JournalRemote& operator=(const JournalRemote&) = delete;

    /// The URL for systemd-journal-upload.
    std::string url() const;
    /// The folder of the collected journal files, for journalctl --directory.
    const std::string& folder() const { return folder_; }

  private:
    std::string folder_;
    int port_ = 0;
    std::unique_ptr<e2e::PtyProcess> process_;
};

}  // namespace kelvane::station
