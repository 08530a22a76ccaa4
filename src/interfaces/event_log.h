#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

/// The two ways of making labels.
enum class LabelMode : std::uint8_t { Scanner, Keyboard };

/// "scanner" or "keyboard", as the log writes the mode.
constexpr std::string_view modeName(LabelMode mode) {
    return mode == LabelMode::Scanner ? "scanner" : "keyboard";
}

/// The settings a run started with.
struct StartEvent {
    std::string version;
    std::string printer;
    std::string scanner;
    int pauseMs = 0;
    std::string terminal;  ///< TERM and the window size ("linux 80x25"), or "redirected"
};

/// Where a mode stood when the program ended inside it.
struct ModeProgress {
    LabelMode mode = LabelMode::Keyboard;
    std::string count;             ///< the number of labels asked, as the operator typed it
    std::uint64_t labelsSent = 0;  ///< labels sent to the printer so far
    /// The label being made (its number in the mode), 0 when none is.
    std::uint64_t label = 0;
    /// Its data, once it has been read or typed.
    std::optional<std::string> data;
};

struct FatalEvent {
    int number = 0;
    std::string text;      ///< the message shown ("Out of paper")
    std::string location;  ///< "XXXX:XXXX", as in the report
    std::string device;    ///< the failed device's setting; empty when no device failed
    std::string reason;    ///< the system's words for the failure; may be empty
    std::optional<ModeProgress> progress;
    int systemError = 0;  ///< the errno behind the failure, 0 when there is none
    /// The failing statement in the code: its file ("src/app/scanner_mode.cpp"),
    /// line and function; an empty file when not known.
    std::string codeFile{};
    std::uint_least32_t codeLine = 0;
    std::string codeFunction{};
    /// The MESSAGE_ID of the error's kind (static text); empty for a number
    /// that has none of its own.
    std::string_view messageId{};
};

enum class EndWay : std::uint8_t { Normal, Break, Signal };

struct EndEvent {
    EndWay way = EndWay::Normal;
    int exitStatus = 0;
    int signalNumber = 0;  ///< for EndWay::Signal
    std::optional<ModeProgress> progress;
};

/// How a label's job in the print system ended, once the program has learned it.
struct JobEndEvent {
    std::string printer;  ///< the printer setting
    int jobId = 0;
    std::string state;   ///< "completed", "aborted" or "canceled"
    std::string reason;  ///< the print system's words: the job's reasons and message
};

/// One device line of the device check.
struct CheckEvent {
    std::string_view role;  ///< "printer" or "scanner"
    std::string setting;
    int number = 0;         ///< 0 when the device is usable, else the error number
    std::string errorText;  ///< the error's message
    std::string reason;     ///< the system's words for the failure
    std::string
        line;  ///< the line as printed, its words from outside written as the log's fields are
    int systemError = 0;  ///< the errno behind the failure, 0 when there is none
};

/// What happened in a run, in the program's terms, for the administrator. An
/// implementation must never block, fail or write to the terminal: a log that
/// cannot take an entry drops it.
class EventLog {
  public:
    virtual ~EventLog() = default;
    virtual void started(const StartEvent& event) = 0;
    /// The operator has said how many labels to make; `count` is the entry as typed.
    virtual void modeBegan(LabelMode mode, std::string_view count) = 0;
    /// A label's bytes have all been taken by the printer; `jobId` is the print
    /// system's job that holds them, 0 for a printer without jobs.
    virtual void labelSent(LabelMode mode, std::uint64_t number, std::string_view data,
                           int jobId) = 0;
    /// The print system has said how a label's job ended.
    virtual void jobEnded(const JobEndEvent& event) = 0;
    virtual void modeEnded(LabelMode mode, std::string_view count, std::uint64_t labelsSent) = 0;
    virtual void fatalError(const FatalEvent& event) = 0;
    virtual void ended(const EndEvent& event) = 0;
    virtual void deviceChecked(const CheckEvent& event) = 0;
};

}  // namespace kelvane
