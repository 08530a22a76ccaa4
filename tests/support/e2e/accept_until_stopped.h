#pragma once

namespace kelvane::e2e {

/// The next connection on `listener` (SOCK_CLOEXEC), waiting without a time
/// bound; -1 once `stopFd` is readable or the wait itself fails. A connection
/// that is gone before it is taken is passed over.
int acceptUntilStopped(int listener, int stopFd);

}  // namespace kelvane::e2e
