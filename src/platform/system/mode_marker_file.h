#pragma once

#include <string>

#include "interfaces/mode_marker.h"

namespace kelvane {

/// The mark of a mode as a file, `in-mode` in the runtime folder that systemd
/// makes for the kiosk unit (RuntimeDirectory=, named by RUNTIME_DIRECTORY):
/// there while an operator is inside a mode, removed when the menu shows
/// again and when the program ends. The package's upgrade looks for it before
/// it restarts a kiosk. Without a runtime folder (a run from a shell) nothing
/// is marked.
class ModeMarkerFile : public ModeMarker {
  public:
    /// `runtimeDirectory`: the value of RUNTIME_DIRECTORY; empty for none.
    explicit ModeMarkerFile(const std::string& runtimeDirectory);
    ~ModeMarkerFile() override;
    ModeMarkerFile(const ModeMarkerFile&) = delete;
    ModeMarkerFile& operator=(const ModeMarkerFile&) = delete;

    void modeEntered() override;
    void modeLeft() override;

    /// The marking file's path; empty when nothing is marked.
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace kelvane
