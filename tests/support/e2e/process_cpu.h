#pragma once

#include <sys/types.h>

#include <chrono>

namespace kelvane::e2e {

/// The processor time (user and system) that a running process has used so
/// far, from /proc; for telling a process that waits from one that spins.
std::chrono::milliseconds processorTime(pid_t pid);

}  // namespace kelvane::e2e
