#include "platform/system/mode_marker_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace kelvane {

ModeMarkerFile::ModeMarkerFile(const std::string& runtimeDirectory) {
    // systemd names several folders with colons between them; the unit has one.
    const std::string folder = runtimeDirectory.substr(0, runtimeDirectory.find(':'));
    if (folder.starts_with("/")) path_ = folder + "/in-mode";
}

ModeMarkerFile::~ModeMarkerFile() { modeLeft(); }

void ModeMarkerFile::modeEntered() {
    if (path_.empty()) return;
    // An empty file; only its being there counts. Readable by the
    // administrator whatever the unit's umask.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) ::close(fd);
}

void ModeMarkerFile::modeLeft() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace kelvane
