// The mapping from a print server's answer to the printer's conditions. The
// bytes either are an IPP message as it comes over the wire (first byte 1 or
// 2, the IPP major version) or pick, one by one, the printer and job
// attributes of an answer: the state values, keywords made of the known
// reasons and their suffixes or of raw bytes, attributes of the wrong type.
// Whatever comes, the mapping gives a condition without a crash, and a state
// or a job that stands against printing never shows Ok.

#include <cups/ipp.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/printer/print_system_condition.h"

namespace {

// Read position over the fuzz bytes, which are borrowed for one run. `at` never passes `size`, so
// `size - at` in readInput cannot wrap around.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
};

// Hands ippReadIO its bytes piece by piece. A request is cut to what is left: with 10 bytes and
// `at` at 8, a request for 4 returns 2 and the next returns 0, so a message cut short ends there
// instead of being read past the buffer.
ssize_t readInput(void* context, ipp_uchar_t* buffer, size_t bytes) {
    auto& input = *static_cast<Input*>(context);
    const std::size_t left = input.size - input.at;
    const std::size_t count = bytes < left ? bytes : left;
    std::memcpy(buffer, input.data + input.at, count);
    input.at += count;
    return static_cast<ssize_t>(count);
}

constexpr std::array<const char*, 14> kReasons = {"none",
                                                  "media-empty",
                                                  "media-needed",
                                                  "offline",
                                                  "timed-out",
                                                  "paused",
                                                  "shutdown",
                                                  "connecting-to-device",
                                                  "media-jam",
                                                  "door-open",
                                                  "toner-low",
                                                  "cups-waiting-for-job-completed",
                                                  "cups-held-for-authentication",
                                                  "job-printing"};
// The empty suffix leaves the keyword bare. hasReason accepts exactly these four endings, so a
// suffix added here must be added there too, or the check in the entry point misses it.
constexpr std::array<const char*, 4> kSuffixes = {"", "-error", "-warning", "-report"};
constexpr std::array<const char*, 7> kNames = {
    "printer-state", "printer-state-reasons", "printer-is-accepting-jobs", "printer-state-message",
    "job-state",     "job-state-reasons",     "job-state-message"};

// One bool chooses between up to 40 raw bytes and a known reason with a suffix, such as
// "media-empty" and "-warning" giving "media-empty-warning". Raw text may hold a NUL, and the
// keyword then ends there once it is passed on through c_str().
std::string keyword(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return in.ConsumeRandomLengthString(40);
    return std::string(in.PickValueInArray(kReasons)) + in.PickValueInArray(kSuffixes);
}

// Builds an answer that the caller must free with ippDelete. Names are drawn with repetition, so
// one attribute may occur twice with different types, and job attributes also go into the printer
// group. A count of 0 or exhausted input leaves the message without attributes.
ipp_t* buildAnswer(FuzzedDataProvider& in) {
    ipp_t* answer = ippNew();
    const int attributes = in.ConsumeIntegralInRange(0, 12);
    for (int i = 0; i < attributes && in.remaining_bytes() > 0; ++i) {
        const char* name = in.PickValueInArray(kNames);
        // The type is drawn apart from the name, so "printer-state" can arrive as a boolean or as
        // text.
        switch (in.ConsumeIntegralInRange(0, 4)) {
            case 0:
                // IPP printer states run from 3 to 5 and job states from 3 to 9, so this range
                // covers them all and some invalid values on both sides.
                ippAddInteger(answer, IPP_TAG_PRINTER, IPP_TAG_ENUM, name,
                              in.ConsumeIntegralInRange(-2, 12));
                break;
            case 1:
                ippAddInteger(answer, IPP_TAG_PRINTER, IPP_TAG_INTEGER, name,
                              in.ConsumeIntegral<int>());
                break;
            case 2:
                ippAddBoolean(answer, IPP_TAG_PRINTER, name, in.ConsumeBool() ? 1 : 0);
                break;
            case 3: {
                std::vector<std::string> words;
                const int count = in.ConsumeIntegralInRange(1, 5);
                for (int w = 0; w < count; ++w) words.push_back(keyword(in));
                // The pointers are gathered only after `words` has its final size, because a
                // growing vector moves its strings and would leave earlier c_str() pointers
                // dangling.
                std::vector<const char*> values;
                for (const std::string& word : words) values.push_back(word.c_str());
                ippAddStrings(answer, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, name,
                              static_cast<int>(values.size()), nullptr, values.data());
                break;
            }
            default: {
                const std::string text = in.ConsumeRandomLengthString(80);
                ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_TEXT, name, nullptr, text.c_str());
                break;
            }
        }
    }
    return answer;
}

// Matches `base` at the start of a reason only, then requires nothing or a known suffix after it:
// "offline-report" counts as "offline", "offline-x" does not.
bool hasReason(const std::vector<std::string>& reasons, std::string_view base) {
    for (const std::string& reason : reasons) {
        if (reason.rfind(base, 0) == 0) {
            const std::string_view rest = std::string_view(reason).substr(base.size());
            if (rest.empty() || rest == "-error" || rest == "-warning" || rest == "-report") {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ipp_t* answer = nullptr;
    // The first byte only selects the path and is not removed: ippReadIO needs it as the version,
    // and the provider uses it as ordinary data.
    if (size > 0 && (data[0] == 1 || data[0] == 2)) {
        Input input{data, size, 0};
        answer = ippNew();
        // The result is not looked at, so a malformed or shortened message goes on to the mapping
        // with whatever was parsed before the error.
        ippReadIO(&input, readInput, 1, nullptr, answer);
    } else {
        FuzzedDataProvider in(data, size);
        answer = buildAnswer(in);
    }

    const kelvane::DestinationState state = kelvane::readDestinationState(answer);
    const kelvane::PrinterResult destination = kelvane::conditionOfDestination(state);
    // Worked out from the decoded state, so this tests conditionOfDestination and not the decoding
    // before it. The check runs one way: a condition other than Ok is accepted even when none of
    // these reasons holds.
    const bool standsAgainst = state.state == IPP_PSTATE_STOPPED || !state.acceptingJobs ||
                               hasReason(state.reasons, "media-empty") ||
                               hasReason(state.reasons, "offline") ||
                               hasReason(state.reasons, "media-jam");
    if (destination.ok() && standsAgainst) std::abort();
    // The reason text must be filled in for every result, Ok included.
    if (destination.reason.empty()) std::abort();

    const kelvane::JobOutcome outcome = kelvane::readJobOutcome(answer);
    const kelvane::PrinterResult job = kelvane::conditionOfJob(outcome);
    // Only these two end states rule out Ok; for the others the result is left unchecked.
    if (job.ok() && (outcome.state == IPP_JSTATE_ABORTED || outcome.state == IPP_JSTATE_CANCELED)) {
        std::abort();
    }
    const int status = static_cast<int>(ippGetStatusCode(answer));
    kelvane::conditionOfIppStatus(status);
    if (kelvane::ippStatusWords(status).empty()) std::abort();
    ippDelete(answer);
    return 0;
}
