#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

/// One file of the trust folder, read whole.
struct TrustFile {
    std::string path;
    std::string bytes;
};

/// What the site's trust folder holds: its `pinned` file and its authorities
/// (*.pem and *.crt, in the order of their names); or, when the folder or one
/// of these files cannot be trusted, the problem, naming the file.
struct TrustFolderContents {
    std::optional<TrustFile> pinned;
    std::vector<TrustFile> authorities;
    std::string problem;  ///< empty when the folder was read
};

/// The longest file the folder may hold: a bundle of a site's authorities is
/// a few hundred kilobytes.
inline constexpr std::size_t kLongestTrustFile = 1024 * 1024;

/// Reads the trust folder at `folder`. A folder that is not there holds
/// nothing (the system's authorities alone are trusted). The folder and each
/// file it is read for must be owned by root or by the user the program runs
/// as, and writable by no one else (neither its group nor others): whoever
/// could write them could make any server trusted. Each file must be a
/// regular file of at most kLongestTrustFile bytes: a FIFO would hold the
/// program up, a device (a link to /dev/zero) would never end. A name in the
/// folder may be a symbolic link (an administrator links a certificate kept
/// elsewhere): the file it leads to is the one checked. Other names (a
/// README, a backup) are not read.
TrustFolderContents readTrustFolder(const std::string& folder);

}  // namespace kelvane
