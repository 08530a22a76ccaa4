#pragma once

#include <string>
#include <vector>

namespace kelvane::e2e {

/// The words that start a program in a private mount namespace, where it may
/// mount and nothing it mounts reaches the machine: `unshare --mount` as root;
/// for an ordinary user the same inside a user namespace of its own, in which
/// the user is root (uid 0 there is the user outside: what it makes is the
/// user's, and it can open nothing the user cannot).
std::vector<std::string> privateMountNamespace();

/// Whether such a namespace can be made here: as root, or where the kernel lets
/// an ordinary user make a user namespace. Tried once, with a mount in it.
bool privateMountNamespaceAvailable();

/// Why it cannot, in a test's skip message.
std::string whyNoPrivateMountNamespace();

}  // namespace kelvane::e2e
