#include "platform/system/open_failure_reason.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kelvane {
namespace {

std::string groupName(gid_t gid) {
    std::vector<char> buffer(4096);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->gr_name;
    }
    return std::to_string(gid);
}

}  // namespace

std::string openFailureReason(const std::string& path, int error) {
    // lp, usblp and a tty in exclusive mode let one program at a time have the device.
    if (error == EBUSY) return path + ": in use by another program";
    std::string reason = path + ": " + std::strerror(error);
    struct stat info {};
    if ((error == EACCES || error == EPERM) && ::stat(path.c_str(), &info) == 0) {
        reason += " (the device belongs to group '" + groupName(info.st_gid) +
                  "'; the user must be in it)";
    }
    return reason;
}

}  // namespace kelvane
