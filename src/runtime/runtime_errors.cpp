/*
 * Searches the header's table row by row for an error number; without a match the message falls
 * back to a fixed text.
 */
#include "runtime/runtime_errors.h"

namespace kelvane {

std::optional<RuntimeError> runtimeError(int number) {
    for (const RuntimeError& error : kRuntimeErrors) {
        if (error.number == number) return error;
    }
    return std::nullopt;
}

std::string_view errorMessage(int number) {
    if (const std::optional<RuntimeError> error = runtimeError(number)) return error->message;
    return "Unprintable error";
}

}  // namespace kelvane
