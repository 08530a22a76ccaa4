// The trust folder is read only when no one but root or the program's user
// could have written it, and each file only when it is a regular file of a
// bounded size: anything else is refused, naming the file and the problem.

#include "platform/printer/trust_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace kelvane {
namespace {

class TrustFolder : public ::testing::Test {
  protected:
    TrustFolder() {
        std::string pattern = "/tmp/kelvane-trust-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) base_ = pattern;
        folder_ = base_ + "/trust";
        ::mkdir(folder_.c_str(), 0755);
        ::chmod(folder_.c_str(), 0755);
    }
    ~TrustFolder() override {
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }
    std::string write(const std::string& name, const std::string& text, mode_t mode = 0644) {
        const std::string path = folder_ + "/" + name;
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
        return path;
    }

    std::string base_;
    std::string folder_;
};

TEST_F(TrustFolder, ASafeFolderIsReadWithItsPinsAndAuthorities) {
    write("pinned", "printhost AB\n");
    write("site.pem", "-----BEGIN CERTIFICATE-----\n");
    write("hall.crt", "DER");
    write("README", "not read");
    // An administrator links a certificate kept elsewhere.
    const std::string elsewhere = base_ + "/kept.pem";
    std::ofstream(elsewhere) << "kept";
    ::chmod(elsewhere.c_str(), 0644);
    ASSERT_EQ(::symlink(elsewhere.c_str(), (folder_ + "/linked.pem").c_str()), 0);

    const TrustFolderContents contents = readTrustFolder(folder_);
    EXPECT_EQ(contents.problem, "");
    ASSERT_TRUE(contents.pinned);
    EXPECT_EQ(contents.pinned->bytes, "printhost AB\n");
    ASSERT_EQ(contents.authorities.size(), 3u);
    EXPECT_EQ(contents.authorities[0].path, folder_ + "/hall.crt");
    EXPECT_EQ(contents.authorities[1].bytes, "kept");
    EXPECT_EQ(contents.authorities[2].path, folder_ + "/site.pem");
}

TEST_F(TrustFolder, AFolderThatIsNotThereHoldsNothing) {
    const TrustFolderContents contents = readTrustFolder(base_ + "/none");
    EXPECT_EQ(contents.problem, "");
    EXPECT_FALSE(contents.pinned);
    EXPECT_TRUE(contents.authorities.empty());
}

TEST_F(TrustFolder, WhatCouldHoldTheProgramUpOrBeWrittenByOthersIsRefused) {
    const std::string pinned = folder_ + "/pinned";
    const struct {
        const char* what;
        std::function<void()> make;
        std::string path;
        std::string problem;
    } cases[] = {
        {"a FIFO named pinned", [&] { ::mkfifo(pinned.c_str(), 0644); }, pinned,
         "is a FIFO, not a regular file"},
        {"pinned linked to /dev/zero", [&] { ::symlink("/dev/zero", pinned.c_str()); }, pinned,
         "is a character device, not a regular file"},
        {"a folder named pinned", [&] { ::mkdir(pinned.c_str(), 0755); }, pinned,
         "is a folder, not a regular file"},
        {"a pinned file others may write", [&] { write("pinned", "AB\n", 0666); }, pinned,
         "is writable by others"},
        {"an authority its group may write", [&] { write("site.pem", "x", 0664); },
         folder_ + "/site.pem", "is writable by its group"},
        {"a file past the bound",
         [&] { write("big.crt", std::string(kLongestTrustFile + 1, 'x')); }, folder_ + "/big.crt",
         "is longer than 1024 KiB"},
        {"a folder others may write", [&] { ::chmod(folder_.c_str(), 0777); }, folder_,
         "is writable by others"},
        {"a folder its group may write", [&] { ::chmod(folder_.c_str(), 0775); }, folder_,
         "is writable by its group"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        ::mkdir(folder_.c_str(), 0755);
        ::chmod(folder_.c_str(), 0755);
        c.make();
        const TrustFolderContents contents = readTrustFolder(folder_);
        EXPECT_EQ(contents.problem, "the print server trust " + c.path + " " + c.problem);
        EXPECT_FALSE(contents.pinned);
        EXPECT_TRUE(contents.authorities.empty());
    }
}

TEST_F(TrustFolder, AFileOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    const std::string path = write("pinned", "AB\n");
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(
        readTrustFolder(folder_).problem,
        "the print server trust " + path + " is owned by user 65534, not by root or this user");
}

}  // namespace
}  // namespace kelvane
