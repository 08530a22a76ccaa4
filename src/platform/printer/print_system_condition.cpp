/*
 * Turns the print system's IPP answers into printer conditions with a readable reason. The read
 * functions copy the attributes of a response into plain structs, so nothing they return points
 * into the ipp_t. conditionOfDestination and conditionOfJob then work on those structs alone,
 * taking the highest-ranked of the destination's reasons or the state of the job.
 * conditionOfIppStatus and ippStatusWords stand apart and work on a request's status number.
 */
#include "platform/printer/print_system_condition.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string_view>

namespace kelvane {

namespace {

constexpr std::array<std::string_view, 3> kReasonSuffixes = {"-error", "-warning", "-report"};

/// The reason without its severity suffix.
std::string_view baseReason(std::string_view reason) {
    // At most one suffix comes off: "media-empty-warning" gives "media-empty". A reason that is
    // nothing but a suffix stays whole, so the result is empty only for an empty reason.
    for (const std::string_view suffix : kReasonSuffixes) {
        if (reason.size() > suffix.size() && reason.ends_with(suffix)) {
            return reason.substr(0, reason.size() - suffix.size());
        }
    }
    return reason;
}

bool isErrorReason(std::string_view reason) {
    constexpr std::string_view kError = "-error";
    return reason.size() > kError.size() && reason.ends_with(kError);
}

// The known names are matched without their suffix before the "-error" test, so
// "media-empty-error" is OutOfPaper and not Fault. An unknown reason counts only by its suffix:
// "fuser-over-temp-error" is a Fault, "toner-low-warning" is Ok.
PrinterCondition conditionOfReason(std::string_view reason, int printerState) {
    const std::string_view base = baseReason(reason);
    if (base == "media-empty" || base == "media-needed") return PrinterCondition::OutOfPaper;
    if (base == "offline" || base == "timed-out" || base == "paused" || base == "shutdown") {
        return PrinterCondition::NotReady;
    }
    if (base == "connecting-to-device") {
        return printerState == IPP_PSTATE_PROCESSING ? PrinterCondition::Ok
                                                     : PrinterCondition::NotReady;
    }
    if (base == "media-jam" || base == "door-open") return PrinterCondition::Fault;
    if (isErrorReason(reason)) return PrinterCondition::Fault;
    return PrinterCondition::Ok;
}

/// Out of paper first, then not ready, then a fault: the operator's first
/// thing to do.
int rank(PrinterCondition condition) {
    // No two of the ranks above 0 are equal, so conditionOfDestination finds the same answer in
    // whatever order the reasons arrive.
    switch (condition) {
        case PrinterCondition::OutOfPaper:
            return 3;
        case PrinterCondition::NotReady:
            return 2;
        case PrinterCondition::Fault:
            return 1;
        default:
            return 0;
    }
}

std::string joined(const std::vector<std::string>& words) {
    // An empty list prints as "none", the keyword that keywords() drops, so a missing attribute
    // and a sent "none" read alike.
    if (words.empty()) return "none";
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) text += ',';
        text += word;
    }
    return text;
}

std::vector<std::string> keywords(ipp_t* response, const char* name) {
    std::vector<std::string> values;
    // IPP_TAG_ZERO finds the attribute whatever its type; the tag is then checked here, because
    // more than one type is accepted.
    ipp_attribute_t* attribute = ippFindAttribute(response, name, IPP_TAG_ZERO);
    if (attribute == nullptr) return values;
    const ipp_tag_t tag = ippGetValueTag(attribute);
    if (tag != IPP_TAG_KEYWORD && tag != IPP_TAG_NAME && tag != IPP_TAG_TEXT) return values;
    const int count = ippGetCount(attribute);
    for (int i = 0; i < count; ++i) {
        const char* value = ippGetString(attribute, i, nullptr);
        if (value == nullptr) continue;
        const std::string_view word = value;
        if (word != "none") values.emplace_back(word);
    }
    return values;
}

// Reads the first value only, and gives nothing for a wrong type, so that the caller's default
// stays.
std::optional<int> enumValue(ipp_t* response, const char* name) {
    ipp_attribute_t* attribute = ippFindAttribute(response, name, IPP_TAG_ZERO);
    if (attribute == nullptr || ippGetCount(attribute) < 1) return std::nullopt;
    const ipp_tag_t tag = ippGetValueTag(attribute);
    if (tag != IPP_TAG_ENUM && tag != IPP_TAG_INTEGER) return std::nullopt;
    return ippGetInteger(attribute, 0);
}

// A missing, empty or wrongly typed attribute and a null value all give an empty string, which the
// condition functions leave out of their words.
std::string text(ipp_t* response, const char* name) {
    ipp_attribute_t* attribute = ippFindAttribute(response, name, IPP_TAG_ZERO);
    if (attribute == nullptr || ippGetCount(attribute) < 1) return {};
    const ipp_tag_t tag = ippGetValueTag(attribute);
    if (tag != IPP_TAG_TEXT && tag != IPP_TAG_TEXTLANG && tag != IPP_TAG_NAME &&
        tag != IPP_TAG_KEYWORD) {
        return {};
    }
    const char* value = ippGetString(attribute, 0, nullptr);
    return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

std::string printerStateWords(int state) {
    switch (state) {
        case IPP_PSTATE_IDLE:
            return "idle";
        case IPP_PSTATE_PROCESSING:
            return "processing";
        case IPP_PSTATE_STOPPED:
            return "stopped";
        default:
            return "printer-state " + std::to_string(state);
    }
}

DestinationState readDestinationState(ipp_t* response) {
    DestinationState state;
    if (response == nullptr) return state;
    if (const auto value = enumValue(response, "printer-state")) state.state = *value;
    state.reasons = keywords(response, "printer-state-reasons");
    // One type will do here, so the search asks for it, and an attribute of another type counts as
    // missing and leaves acceptingJobs true.
    ipp_attribute_t* accepting =
        ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    if (accepting != nullptr && ippGetCount(accepting) > 0) {
        state.acceptingJobs = ippGetBoolean(accepting, 0) != 0;
    }
    state.message = text(response, "printer-state-message");
    return state;
}

JobOutcome readJobOutcome(ipp_t* response) {
    JobOutcome outcome;
    if (response == nullptr) return outcome;
    if (const auto value = enumValue(response, "job-state")) outcome.state = *value;
    outcome.reasons = keywords(response, "job-state-reasons");
    outcome.message = text(response, "job-state-message");
    return outcome;
}

// Example: an idle, accepting queue with "media-jam-error" and "media-empty-warning" ranks them 1
// and 3 and gives OutOfPaper, with the words "idle, accepting jobs, reasons:
// media-jam-error,media-empty-warning".
PrinterResult conditionOfDestination(const DestinationState& state) {
    PrinterCondition worst = PrinterCondition::Ok;
    for (const std::string& reason : state.reasons) {
        const PrinterCondition condition = conditionOfReason(reason, state.state);
        if (rank(condition) > rank(worst)) worst = condition;
    }
    // A state that is none of idle, processing and stopped says nothing of
    // whether a job can be made: it is not taken as ready.
    const bool knownState = state.state == IPP_PSTATE_IDLE ||
                            state.state == IPP_PSTATE_PROCESSING ||
                            state.state == IPP_PSTATE_STOPPED;
    // The queue's own state counts only when no reason has shown a condition: a stopped queue that
    // is out of paper stays OutOfPaper, which tells the operator more than NotReady.
    if (worst == PrinterCondition::Ok &&
        (!knownState || state.state == IPP_PSTATE_STOPPED || !state.acceptingJobs)) {
        worst = PrinterCondition::NotReady;
    }
    std::string words = printerStateWords(state.state) + ", " +
                        (state.acceptingJobs ? "accepting jobs" : "not accepting jobs") +
                        ", reasons: " + joined(state.reasons);
    if (!state.message.empty()) words += ", \"" + state.message + "\"";
    return PrinterResult{worst, words};
}

// Reasons decide only for a held job; for the other states they just go into the words.
PrinterResult conditionOfJob(const JobOutcome& outcome) {
    PrinterCondition condition = PrinterCondition::Ok;
    if (outcome.state == IPP_JSTATE_ABORTED || outcome.state == IPP_JSTATE_CANCELED) {
        condition = PrinterCondition::OtherFailure;
    } else if (outcome.state == IPP_JSTATE_HELD) {
        // A job held for another reason, such as a hold until a set time, keeps Ok.
        for (const std::string& reason : outcome.reasons) {
            if (reason == "cups-held-for-authentication") {
                condition = PrinterCondition::PermissionDenied;
            }
        }
    }
    std::string words =
        "job " + jobStateWords(outcome.state) + ", reasons: " + joined(outcome.reasons);
    if (!outcome.message.empty()) words += ", \"" + outcome.message + "\"";
    return PrinterResult{condition, words};
}

PrinterCondition conditionOfIppStatus(int status) {
    // Successful codes are numbered below the redirections, so one comparison takes them,
    // including successes with ignored or substituted attributes.
    if (status < IPP_STATUS_REDIRECTION_OTHER_SITE) return PrinterCondition::Ok;
    switch (status) {
        case IPP_STATUS_ERROR_NOT_FOUND:
        case IPP_STATUS_ERROR_GONE:
            return PrinterCondition::Unavailable;
        case IPP_STATUS_ERROR_FORBIDDEN:
        case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
        case IPP_STATUS_ERROR_NOT_AUTHORIZED:
        case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
        case IPP_STATUS_ERROR_CUPS_ACCOUNT_AUTHORIZATION_FAILED:
        case IPP_STATUS_ERROR_CUPS_ACCOUNT_CLOSED:
        case IPP_STATUS_ERROR_CUPS_ACCOUNT_INFO_NEEDED:
        case IPP_STATUS_ERROR_CUPS_ACCOUNT_LIMIT_REACHED:
            return PrinterCondition::PermissionDenied;
        case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
        case IPP_STATUS_ERROR_PRINTER_IS_DEACTIVATED:
        case IPP_STATUS_ERROR_TIMEOUT:
            return PrinterCondition::NotReady;
        default:
            return PrinterCondition::OtherFailure;
    }
}

std::string ippStatusWords(int status) {
    // ippErrorString knows the registered codes; anything else is shown as
    // its number, never turned into an ipp_status_t it cannot hold.
    constexpr int kLastNamed = IPP_STATUS_ERROR_CUPS_UPGRADE_REQUIRED;
    if (status >= 0 && status <= kLastNamed) {
        const char* words = ippErrorString(static_cast<ipp_status_t>(status));
        if (words != nullptr) return words;
    }
    char hex[16];
    // The mask keeps the number to four digits, which fits hex[16]: -1 gives "status 0xFFFF", 13
    // characters and the zero byte.
    std::snprintf(hex, sizeof hex, "status 0x%04X", static_cast<unsigned>(status) & 0xFFFFu);
    return hex;
}

// A number outside IPP's list is shown as it came: 12 gives "job-state 12".
std::string jobStateWords(int state) {
    switch (state) {
        case IPP_JSTATE_PENDING:
            return "pending";
        case IPP_JSTATE_HELD:
            return "held";
        case IPP_JSTATE_PROCESSING:
            return "processing";
        case IPP_JSTATE_STOPPED:
            return "stopped";
        case IPP_JSTATE_CANCELED:
            return "canceled";
        case IPP_JSTATE_ABORTED:
            return "aborted";
        case IPP_JSTATE_COMPLETED:
            return "completed";
        default:
            return "job-state " + std::to_string(state);
    }
}

}  // namespace kelvane
