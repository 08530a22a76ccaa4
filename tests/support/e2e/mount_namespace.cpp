/*
 * Builds the command prefix that gives a program its own mount namespace, and finds out by trying
 * whether that works here. The prefix depends on the effective user, so the probe runs the very
 * words that callers will use.
 */
#include "e2e/mount_namespace.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace kelvane::e2e {

std::vector<std::string> privateMountNamespace() {
    std::vector<std::string> words = {"/usr/bin/unshare"};
    if (::geteuid() != 0) words.insert(words.end(), {"--user", "--map-root-user"});
    words.insert(words.end(), {"--mount", "--propagation", "private"});
    return words;
}

bool privateMountNamespaceAvailable() {
    // A static local: the command runs on the first call and later calls reuse its answer.
    static const bool available = [] {
        std::string command;
        for (const std::string& word : privateMountNamespace()) command += word + " ";
        command += "sh -c 'mount -t tmpfs none /mnt' >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        // Only a normal exit with 0 counts; system() gives -1 when it could not start a child at
        // all.
        return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return available;
}

std::string whyNoPrivateMountNamespace() {
    if (::geteuid() == 0) return "unshare --mount fails here";
    return "needs root, or a kernel that lets an ordinary user make user namespaces "
           "(sysctl kernel.unprivileged_userns_clone, user.max_user_namespaces)";
}

}  // namespace kelvane::e2e
