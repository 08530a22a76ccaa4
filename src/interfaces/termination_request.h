#pragma once

namespace kelvane {

/// Thrown from a wait when a signal asks the program to end (SIGTERM, SIGHUP).
/// The end sequence runs without the key wait and the process exits with
/// `exitStatus` (128 + the signal number).
struct TerminationRequest {
    int signalNumber;
    int exitStatus;
};

}  // namespace kelvane
