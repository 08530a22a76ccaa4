/*
 * Turns the program's events into journal entries, each with a readable MESSAGE and separate
 * fields to search by. Each event method makes a Builder with a message id and a priority, adds
 * fields while it composes the message, and sends the finished entry to sink_. addText escapes a
 * value, while add takes it as it stands. finish() moves the entry out, so it comes last and once
 * for each Builder. logData_ decides whether KELVANE_DATA is written; the data's length is
 * recorded either way.
 */
#include "platform/journal/journal_entries.h"

#include <string.h>

#include <utility>

#include "platform/journal/message_ids.h"
#include "platform/system/printable_text.h"

namespace kelvane {

namespace {

// syslog(3) priorities, as journald takes them.
constexpr int kPriorityError = 3;
// A smaller number is graver, so a journal filter at warning also shows the errors.
constexpr int kPriorityWarning = 4;
constexpr int kPriorityNotice = 5;
constexpr int kPriorityInfo = 6;

// Changes only ASCII a to z, whatever the locale: 'm' (109) less 32 is 'M' (77).
std::string capitalized(std::string_view word) {
    std::string text(word);
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 32);
    return text;
}

std::string signalName(int number) {
    // glibc gives the name without its prefix, so 15 comes as TERM and becomes SIGTERM. It gives
    // null for a number it has no name for, and the number is shown instead.
    if (const char* abbreviation = ::sigabbrev_np(number)) return std::string("SIG") + abbreviation;
    return "signal " + std::to_string(number);
}

// A label's data in its message: long data (a scanner field may hold
// thousands of bytes) is cut, KELVANE_DATA keeps all of it.
constexpr std::size_t kLongestDataInMessage = 64;

std::string dataInMessage(const std::string& shown) {
    // The limit counts characters after escaping, so data with many escapes is cut after fewer of
    // its own bytes.
    if (shown.size() <= kLongestDataInMessage) return shown;
    // Never inside a \xNN.
    std::size_t cut = kLongestDataInMessage;
    // Looks for the last backslash among the first 64 characters. An escape starting at 62 would
    // end at 66, past the cut, so the cut moves back to 62; one starting at 60 ends exactly at 64
    // and stays whole.
    const auto escape = shown.rfind('\\', cut - 1);
    if (escape != std::string::npos && escape + 4 > cut) cut = escape;
    return shown.substr(0, cut) + "...";
}

// The system's words with the errno's name ("ENOENT"), as the administrator
// searches for it.
std::string reasonWithErrno(const std::string& reason, int systemError) {
    // Zero means that no system error was involved. With 19, "No such device" becomes "No such
    // device (ENODEV)"; a number without a name leaves the reason as it is, and an empty reason
    // becomes the name alone.
    if (systemError == 0) return reason;
    const char* name = ::strerrorname_np(systemError);
    if (name == nullptr) return reason;
    return reason.empty() ? std::string(name) : reason + " (" + name + ")";
}

// A reason that names the device first says it once in the message.
std::string_view withoutSetting(std::string_view reason, std::string_view setting) {
    // With the setting /dev/lp0, the reason "/dev/lp0: No such device" becomes "No such device".
    // The size test demands text after the colon and blank, so the result is not emptied by the
    // cut.
    if (!setting.empty() && reason.size() > setting.size() + 2 && reason.starts_with(setting) &&
        reason.substr(setting.size(), 2) == ": ") {
        reason.remove_prefix(setting.size() + 2);
    }
    return reason;
}

}  // namespace

/// One entry being built: the fixed fields first, then the program's own.
class JournalEntries::Builder {
  public:
    Builder(std::string_view messageId, int priority) {
        // Room to save reallocations, not a limit: a fatal error with its progress can have more
        // fields.
        entry_.fields.reserve(12);
        add("SYSLOG_IDENTIFIER", "kelvane");
        add("MESSAGE_ID", messageId);
        add("PRIORITY", std::to_string(priority));
    }

    /// A field whose value is the program's own text or number.
    Builder& add(std::string_view name, std::string_view value) {
        // The value is copied in by its length, so a NUL inside would not cut it short.
        std::string field;
        field.reserve(name.size() + 1 + value.size());
        field.append(name).append("=").append(value);
        entry_.fields.push_back(std::move(field));
        return *this;
    }
    // An unsigned int or a long would convert equally well to this overload and to the int one,
    // and the call would not compile; callers therefore write std::uint64_t{} where the type could
    // be another.
    Builder& add(std::string_view name, std::uint64_t value) {
        return add(name, std::to_string(value));
    }
    Builder& add(std::string_view name, int value) { return add(name, std::to_string(value)); }
    /// A field whose value came from outside (data, settings, the system's words).
    Builder& addText(std::string_view name, std::string_view value) {
        return add(name, escapedText(value));
    }

    /// Where a mode stood; returns the words for the message ("" outside a mode).
    std::string addProgress(const std::optional<ModeProgress>& progress, bool logData) {
        // Adds the progress fields and returns words that begin with "; ", so the caller appends
        // them at the end of its message.
        if (!progress) return {};
        const std::string mode(modeName(progress->mode));
        add("KELVANE_MODE", mode);
        addText("KELVANE_COUNT", progress->count);
        add("KELVANE_LABELS", progress->labelsSent);
        std::string words = "; ";
        // Label 0 means that no label was under way. With label 3 and two sent, the words say
        // label 3 of the mode and "2 labels sent"; with label 0 they name the mode alone, and
        // neither data nor length is recorded.
        if (progress->label != 0) {
            add("KELVANE_LABEL", progress->label);
            words += "label " + std::to_string(progress->label) + " of " + mode + " mode";
            if (progress->data) {
                if (logData) addText("KELVANE_DATA", *progress->data);
                add("KELVANE_DATA_LENGTH", std::uint64_t{progress->data->size()});
            }
        } else {
            words += "in " + mode + " mode";
        }
        words += ", " + std::to_string(progress->labelsSent) + " labels sent";
        return words;
    }

    /// `message`'s words from outside are written by escapedText already:
    /// escaped again, the data's \xNN would read as a backslash's.
    JournalEntry finish(std::string_view message) {
        add("MESSAGE", message);
        return std::move(entry_);
    }

  private:
    JournalEntry entry_;
};

void JournalEntries::started(const StartEvent& event) {
    Builder entry(message_id::kStarted, kPriorityInfo);
    // KELVANE_LOG_DATA lets a reader tell data that was left out on purpose from data that was not
    // there.
    entry.add("KELVANE_VERSION", event.version)
        .addText("KELVANE_PRINTER", event.printer)
        .addText("KELVANE_SCANNER", event.scanner)
        .add("KELVANE_PAUSE_MS", event.pauseMs)
        .addText("KELVANE_TERMINAL", event.terminal)
        .add("KELVANE_LOG_DATA", logData_ ? "yes" : "no");
    sink_.send(entry.finish("Kelvane " + event.version + " started: printer " +
                            escapedText(event.printer) + ", scanner " + escapedText(event.scanner) +
                            ", pause " + std::to_string(event.pauseMs) + " ms, terminal " +
                            escapedText(event.terminal)));
}

void JournalEntries::modeBegan(LabelMode mode, std::string_view count) {
    Builder entry(message_id::kModeBegan, kPriorityInfo);
    entry.add("KELVANE_MODE", modeName(mode)).addText("KELVANE_COUNT", count);
    // The count as typed: only a plain 1 reads as one label.
    sink_.send(entry.finish(capitalized(modeName(mode)) + " mode began: " + std::string(count) +
                            (count == "1" ? " label" : " labels") + " asked"));
}

void JournalEntries::labelSent(LabelMode mode, std::uint64_t number, std::string_view data,
                               int jobId) {
    Builder entry(message_id::kLabelSent, kPriorityInfo);
    entry.add("KELVANE_MODE", modeName(mode)).add("KELVANE_LABEL", number);
    // Job id 0 stands for no job, and the field is then left out, so a search for the field finds
    // only labels that have one.
    if (jobId != 0) entry.add("KELVANE_JOB_ID", jobId);
    std::string message =
        "Label " + std::to_string(number) + " of " + std::string(modeName(mode)) + " mode sent";
    // Counts the data before escaping: a byte shown as \x1B counts as one, not four.
    const std::string length = std::to_string(data.size());
    // Escaped once for both uses. The field takes it through add, since addText would escape the
    // backslashes again, and it gets the whole text where the message may get a cut one.
    if (logData_) {
        const std::string shown = escapedText(data);
        entry.add("KELVANE_DATA", shown);
        message += ": \"" + dataInMessage(shown) + "\" (" + length + " bytes)";
    } else {
        message += " (" + length + " bytes)";
    }
    entry.add("KELVANE_DATA_LENGTH", length);
    sink_.send(entry.finish(message));
}

void JournalEntries::jobEnded(const JobEndEvent& event) {
    // Only this exact word counts as success; every other state makes the entry a warning.
    const bool completed = event.state == "completed";
    Builder entry(message_id::kJobEnded, completed ? kPriorityInfo : kPriorityWarning);
    entry.add("KELVANE_JOB_ID", event.jobId)
        .add("KELVANE_JOB_STATE", event.state)
        .addText("KELVANE_DEVICE", event.printer);
    std::string message = "Job " + std::to_string(event.jobId) + " on " +
                          escapedText(event.printer) + " " + escapedText(event.state);
    if (!event.reason.empty()) {
        entry.addText("KELVANE_REASON", event.reason);
        message += ": " + escapedText(event.reason);
    }
    sink_.send(entry.finish(message));
}

void JournalEntries::modeEnded(LabelMode mode, std::string_view count, std::uint64_t labelsSent) {
    Builder entry(message_id::kModeEnded, kPriorityInfo);
    entry.add("KELVANE_MODE", modeName(mode))
        .addText("KELVANE_COUNT", count)
        .add("KELVANE_LABELS", labelsSent);
    // The number sent chooses the singular here, not the count asked: 1 of 5 reads "1 label sent
    // of 5 asked".
    sink_.send(entry.finish(
        capitalized(modeName(mode)) + " mode ended: " + std::to_string(labelsSent) +
        (labelsSent == 1 ? " label" : " labels") + " sent of " + std::string(count) + " asked"));
}

void JournalEntries::fatalError(const FatalEvent& event) {
    // An error without an id of its own goes under the general one, so the entry does not carry an
    // empty MESSAGE_ID.
    Builder entry(event.messageId.empty() ? message_id::kOtherError : event.messageId,
                  kPriorityError);
    // The error's number is the exit status as well, so two fields hold the same value.
    entry.add("KELVANE_ERROR", event.number)
        .add("KELVANE_ERROR_TEXT", event.text)
        .add("KELVANE_LOCATION", event.location)
        .add("KELVANE_EXIT_STATUS", event.number);
    if (!event.codeFile.empty()) {
        // The journal's own fields for the code's place, which stays readable
        // across versions where XXXX:XXXX moves with every edit above it.
        entry.addText("CODE_FILE", event.codeFile)
            .add("CODE_LINE", std::uint64_t{event.codeLine})
            .addText("CODE_FUNC", event.codeFunction);
    }
    std::string message =
        "Error " + std::to_string(event.number) + " " + event.text + " at " + event.location;
    if (!event.device.empty()) {
        entry.addText("KELVANE_DEVICE", event.device);
        message += ": " + escapedText(event.device);
    }
    // KELVANE_REASON keeps the reason whole, with the device's name if it begins with it; only the
    // message drops that name, having just given it.
    const std::string reason = reasonWithErrno(event.reason, event.systemError);
    if (!reason.empty()) {
        entry.addText("KELVANE_REASON", reason);
        message += ": " + escapedText(withoutSetting(reason, event.device));
    }
    // Must follow the device and the reason, since its words close the message.
    message += entry.addProgress(event.progress, logData_);
    sink_.send(entry.finish(message));
}

void JournalEntries::ended(const EndEvent& event) {
    // Id and priority start as those of a normal end; a break or a signal replaces both and ranks
    // as a notice, so that it stands out from ordinary ends.
    std::string_view id = message_id::kNormalEnd;
    int priority = kPriorityInfo;
    std::string message;
    switch (event.way) {
        case EndWay::Normal:
            message = "Ended normally";
            break;
        case EndWay::Break:
            id = message_id::kBreak;
            priority = kPriorityNotice;
            message = "Ended by the break key (Ctrl-C)";
            break;
        case EndWay::Signal:
            id = message_id::kSignalEnd;
            priority = kPriorityNotice;
            message = "Ended by " + signalName(event.signalNumber);
            break;
    }
    Builder entry(id, priority);
    entry.add("KELVANE_EXIT_STATUS", event.exitStatus);
    if (event.way == EndWay::Signal) entry.add("KELVANE_SIGNAL", signalName(event.signalNumber));
    message += ", exit status " + std::to_string(event.exitStatus);
    message += entry.addProgress(event.progress, logData_);
    sink_.send(entry.finish(message));
}

void JournalEntries::deviceChecked(const CheckEvent& event) {
    // Error number 0 is a passed check; only a failed one gets the error and reason fields.
    const bool ok = event.number == 0;
    Builder entry(ok ? message_id::kCheckOk : message_id::kCheckFailed,
                  ok ? kPriorityInfo : kPriorityError);
    entry.add("KELVANE_CHECK", event.role).addText("KELVANE_DEVICE", event.setting);
    if (!ok) {
        entry.add("KELVANE_ERROR", event.number).add("KELVANE_ERROR_TEXT", event.errorText);
        const std::string reason = reasonWithErrno(event.reason, event.systemError);
        if (!reason.empty()) entry.addText("KELVANE_REASON", reason);
    }
    // The message is the caller's line as it stands. The reason with its errno name goes only into
    // its field and is not appended here.
    sink_.send(entry.finish(event.line));
}

}  // namespace kelvane
