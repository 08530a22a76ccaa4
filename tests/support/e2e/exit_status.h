#pragma once

#include <ostream>

namespace kelvane::e2e {

/// How a child ended.
struct ExitStatus {
    enum class Kind { Exited, Signalled, TimedOut };
    Kind kind = Kind::TimedOut;
    int value = 0;  ///< the exit status or the signal number

    static ExitStatus exited(int status) { return {Kind::Exited, status}; }
    static ExitStatus signalled(int signal) { return {Kind::Signalled, signal}; }

    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

}  // namespace kelvane::e2e
