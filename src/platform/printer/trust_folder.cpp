/*
 * Loads the pinned file and the certificate files of a folder into memory, checking the owner, the
 * write permissions and, for files, the kind and size first. readTrustFolder() opens and checks
 * the folder, lists the names readsFor() accepts, then has readFile() open each one relative to
 * that same folder descriptor. Checks are made on open descriptors, not on paths, so what was
 * checked is what is read. The first refusal ends the work with a problem and no contents.
 */
#include "platform/printer/trust_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/printer/print_server_trust.h"

namespace kelvane {

namespace {

// Owns one descriptor and closes it on every return path. Copying is deleted because two owners
// would close the same number twice; a negative value marks a failed open and is left alone.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "something else";
}

/// Why what `found` describes may not be trusted; nothing when it may.
std::optional<std::string> unsafeOwnership(const struct stat& found) {
    if (found.st_uid != 0 && found.st_uid != ::geteuid()) {
        return "is owned by user " + std::to_string(found.st_uid) + ", not by root or this user";
    }
    // Either write bit is enough to refuse, and others are named before the group: mode 0664 gives
    // "its group", 0666 gives "others", 0644 passes.
    if ((found.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return std::string((found.st_mode & S_IWOTH) != 0 ? "is writable by others"
                                                          : "is writable by its group");
    }
    return std::nullopt;
}

bool readsFor(std::string_view name) {
    if (name == kPinnedFileName) return true;
    const auto endsWith = [name](std::string_view end) {
        // The strict comparison asks for something before the suffix: "a.pem" is read, a file
        // named just ".pem" is not. Case counts, so "a.PEM" is skipped too.
        return name.size() > end.size() && name.ends_with(end);
    };
    return endsWith(".pem") || endsWith(".crt");
}

/// The file `name` of the folder, or why it cannot be trusted.
std::optional<std::string> readFile(int folder, const std::string& name, TrustFile& file) {
    // O_NONBLOCK: a FIFO opens at once (and is then refused) instead of
    // waiting for a writer; O_NOCTTY: a terminal never becomes the program's.
    const Descriptor fd(
        ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return std::string("cannot be read: ") + std::strerror(errno);
    struct stat found {};
    if (::fstat(fd.get(), &found) != 0) {
        return std::string("cannot be read: ") + std::strerror(errno);
    }
    if (!S_ISREG(found.st_mode)) return "is " + kindOf(found.st_mode) + ", not a regular file";
    if (const auto why = unsafeOwnership(found)) return why;
    // Refuses an oversized file before reading any of it; one of exactly kLongestTrustFile bytes
    // passes.
    if (static_cast<std::size_t>(found.st_size) > kLongestTrustFile) {
        return "is longer than " + std::to_string(kLongestTrustFile / 1024) + " KiB";
    }
    // The size may change while it is read: the bound holds whatever it was.
    std::array<char, 16384> buffer{};
    while (true) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::string("cannot be read: ") + std::strerror(errno);
        if (got == 0) break;
        file.bytes.append(buffer.data(), static_cast<std::size_t>(got));
        // Checked after each append, so a file that grows meanwhile takes at most one buffer (16
        // KiB) beyond the limit before it is refused.
        if (file.bytes.size() > kLongestTrustFile) {
            return "is longer than " + std::to_string(kLongestTrustFile / 1024) + " KiB";
        }
    }
    return std::nullopt;
}

}  // namespace

TrustFolderContents readTrustFolder(const std::string& folder) {
    TrustFolderContents contents;
    const auto refuse = [&](const std::string& path, const std::string& why) {
        // Drops what was already read: if a.crt is fine and b.pem is refused, the caller gets the
        // problem alone, not half of the authorities.
        contents = TrustFolderContents{};
        contents.problem = "the print server trust " + path + " " + why;
        return contents;
    };
    // The folder itself may be a link (to a folder that configuration
    // management keeps): the folder it leads to is the one checked.
    const Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return contents;
        return refuse(folder, std::string("cannot be read: ") + std::strerror(errno));
    }
    struct stat found {};
    if (::fstat(fd.get(), &found) != 0) {
        return refuse(folder, std::string("cannot be read: ") + std::strerror(errno));
    }
    if (const auto why = unsafeOwnership(found)) return refuse(folder, *why);

    std::vector<std::string> names;
    // closedir() also closes the descriptor that fdopendir() took over, so the listing gets a
    // duplicate and fd stays open for the openat() calls below.
    const int listed = ::dup(fd.get());
    DIR* entries = listed < 0 ? nullptr : ::fdopendir(listed);
    if (entries == nullptr) {
        if (listed >= 0) ::close(listed);
        return refuse(folder, std::string("cannot be read: ") + std::strerror(errno));
    }
    while (const dirent* entry = ::readdir(entries)) {
        if (readsFor(entry->d_name)) names.emplace_back(entry->d_name);
    }
    ::closedir(entries);
    // readdir() gives names in no set order; sorting makes the authorities, and which bad file is
    // reported first, the same on each run.
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        TrustFile file{folder + "/" + name, {}};
        if (const auto why = readFile(fd.get(), name, file)) return refuse(file.path, *why);
        if (name == kPinnedFileName) {
            contents.pinned = std::move(file);
        } else {
            contents.authorities.push_back(std::move(file));
        }
    }
    return contents;
}

}  // namespace kelvane
