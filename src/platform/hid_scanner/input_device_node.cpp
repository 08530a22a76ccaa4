/*
 * Tells an input device by its device number: stat supplies the number, sysfs names the subsystem,
 * and the major number decides where that link cannot be read.
 */
#include "platform/hid_scanner/input_device_node.h"

#include <linux/major.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <system_error>

namespace kelvane {

bool isInputDeviceNode(const std::string& path) {
    struct stat node {};
    if (::stat(path.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return false;
    const std::string sysfs = "/sys/dev/char/" + std::to_string(major(node.st_rdev)) + ":" +
                              std::to_string(minor(node.st_rdev)) + "/subsystem";
    // With the error code passed in, an unreadable link does not throw.
    std::error_code error;
    const std::filesystem::path subsystem = std::filesystem::read_symlink(sysfs, error);
    if (!error) return subsystem.filename() == "input";
    return major(node.st_rdev) == INPUT_MAJOR;
}

}  // namespace kelvane
