#pragma once

namespace kelvane {

/// True when `fd` is the master side of a pty (opened through /dev/ptmx):
/// opening its path again makes a new pty, not another way to this one.
bool isPtyMaster(int fd);

}  // namespace kelvane
