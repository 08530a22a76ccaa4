#pragma once

#include <string>

namespace kelvane {

/// Why the tty open on `fd` is no scanner's line although it is a tty: the
/// program's own terminal (the device of standard input or output), the
/// controlling terminal through /dev/tty, or a pty master. Empty for any other
/// tty. Looks only; changes nothing on the descriptor.
std::string scannerTtyRefusal(int fd);

}  // namespace kelvane
