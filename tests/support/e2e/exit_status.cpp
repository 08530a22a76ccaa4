/*
 * Writes how a child ended in words; the value appears only where it has a meaning, so {Signalled,
 * 9} starts with "killed by signal 9" and TimedOut shows no number.
 */
#include "e2e/exit_status.h"

#include <string.h>

namespace kelvane::e2e {

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
    switch (status.kind) {
        case ExitStatus::Kind::Exited:
            return out << "exit status " << status.value;
        case ExitStatus::Kind::Signalled:
            return out << "killed by signal " << status.value << " (" << strsignal(status.value)
                       << ")";
        case ExitStatus::Kind::TimedOut:
            return out << "still running (timed out)";
    }
    return out;
}

}  // namespace kelvane::e2e
