// The mapping from a print server's answer to the printer's conditions: any
// bytes, read as an IPP message, give a state and a job outcome that sort
// into a condition without a crash, and a state shows Ok only when nothing
// in it stands against a job.

#include <cups/ipp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/printer/print_system_condition.h"

namespace {

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
};

ssize_t readInput(void* context, ipp_uchar_t* buffer, size_t bytes) {
    auto& input = *static_cast<Input*>(context);
    const std::size_t left = input.size - input.at;
    const std::size_t count = bytes < left ? bytes : left;
    std::memcpy(buffer, input.data + input.at, count);
    input.at += count;
    return static_cast<ssize_t>(count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input{data, size, 0};
    ipp_t* response = ippNew();
    ippReadIO(&input, readInput, 1, nullptr, response);

    const kelvane::DestinationState state = kelvane::readDestinationState(response);
    const kelvane::PrinterResult destination = kelvane::conditionOfDestination(state);
    if (destination.ok() && (state.state == IPP_PSTATE_STOPPED || !state.acceptingJobs)) {
        std::abort();  // a stopped or refusing queue must never look ready
    }
    if (destination.reason.empty()) std::abort();

    const kelvane::JobOutcome outcome = kelvane::readJobOutcome(response);
    const kelvane::PrinterResult job = kelvane::conditionOfJob(outcome);
    if (job.ok() && (outcome.state == IPP_JSTATE_ABORTED || outcome.state == IPP_JSTATE_CANCELED)) {
        std::abort();  // a failed job must never pass
    }
    kelvane::conditionOfStatus(ippGetStatusCode(response));
    ippDelete(response);
    return 0;
}
