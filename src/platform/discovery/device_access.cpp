#include "platform/discovery/device_access.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace kelvane {

namespace {

// The name of the group that owns the device, where members of that group may
// read and write it (read it, for `readOnly`).
std::string groupThatMayOpen(const std::string& deviceFile, bool readOnly) {
    struct stat status {};
    if (::stat(deviceFile.c_str(), &status) != 0) return {};
    const mode_t needed = readOnly ? S_IRGRP : S_IRGRP | S_IWGRP;
    if ((status.st_mode & needed) != needed) return {};
    group entry{};
    group* found = nullptr;
    std::array<char, 4096> buffer{};
    if (::getgrgid_r(status.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return {};
    }
    return found->gr_name;
}

}  // namespace

std::string deviceAccessWords(const std::string& deviceFile, bool readOnly) {
    // Flags 0: the real user and groups, as the program would run for them.
    if (::faccessat(AT_FDCWD, deviceFile.c_str(), readOnly ? R_OK : R_OK | W_OK, 0) == 0) {
        return "this user may open it";
    }
    const int error = errno;
    std::string words = std::string("this user may not open it: ") + std::strerror(error);
    if (error == EACCES) {
        const std::string group = groupThatMayOpen(deviceFile, readOnly);
        if (!group.empty()) words += " (the group " + group + " may)";
    }
    return words;
}

bool deviceFilePresent(const std::string& deviceFile) {
    return ::faccessat(AT_FDCWD, deviceFile.c_str(), F_OK, 0) == 0 || errno != ENOENT;
}

}  // namespace kelvane
