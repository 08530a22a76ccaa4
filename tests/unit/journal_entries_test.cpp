// The journal entries built from the program's events: the fixed fields, the
// KELVANE_* fields, the priority, the id and a one-line message.

#include "platform/journal/journal_entries.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/journal/message_ids.h"
#include "runtime/runtime_errors.h"

namespace kelvane {
namespace {

using Fields = std::map<std::string, std::string>;

// Stands in for journald: entries stay in memory in the order they were sent, so a test can look
// at the fields and at how many entries an event made.
class CollectingSink : public JournalSink {
  public:
    void send(JournalEntry entry) override { entries.push_back(std::move(entry)); }
    std::vector<JournalEntry> entries;
};

// The entry's fields by name; a name given twice fails the test.
Fields fieldsOf(const JournalEntry& entry) {
    Fields fields;
    for (const std::string& field : entry.fields) {
        // The first '=' ends the name; later ones belong to the value.
        const auto equals = field.find('=');
        // A function that returns a value cannot use ASSERT, so the code runs on after a failure.
        // With npos, the name is the whole field, and equals + 1 wraps to 0, so the value is the
        // whole field too and substr does not throw.
        EXPECT_NE(equals, std::string::npos) << field;
        const std::string name = field.substr(0, equals);
        // emplace keeps the first value and returns false for a second one, so a repeated name is
        // reported here instead of vanishing in the map.
        EXPECT_TRUE(fields.emplace(name, field.substr(equals + 1)).second) << "twice: " << name;
    }
    return fields;
}

// The fields of every entry alike: what journald and journalctl need to take
// them as they are meant.
void expectWellFormed(const JournalEntry& entry) {
    for (const std::string& field : entry.fields) {
        const std::string name = field.substr(0, field.find('='));
        // The next line reads name[0], so an empty name has to stop here. ASSERT leaves only this
        // helper; the calling test goes on.
        ASSERT_FALSE(name.empty());
        // A capital first rules out a leading underscore, which journald reserves for the fields
        // it adds itself.
        EXPECT_TRUE(name[0] >= 'A' && name[0] <= 'Z') << name;
        for (const char c : name) {
            EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') << name;
        }
        // Every value is printable text: journalctl shows none as a blob.
        for (const char c : field) {
            // Bytes from 0x80 up fail whichever sign char has: as negative numbers they are below
            // 32, as positive ones above 126.
            EXPECT_TRUE(c >= 32 && c <= 126) << name << " holds byte " << int(c);
        }
    }
    const Fields fields = fieldsOf(entry);
    EXPECT_EQ(fields.at("SYSLOG_IDENTIFIER"), "kelvane");
    // A message id is 128 bits written as 32 hex digits without dashes. Only the length is checked
    // here; the tests compare the ids themselves.
    EXPECT_EQ(fields.at("MESSAGE_ID").size(), 32u);
    EXPECT_FALSE(fields.at("MESSAGE").empty());
}

// One journal with a sink of its own, so that no entry of another run is counted. The sink must
// stay declared before the log: members are built in that order and destroyed in reverse, and the
// log is constructed with the sink.
struct LogRun {
    explicit LogRun(bool logData = true) : log(sink, logData) {}
    // For tests in which one event must make exactly one entry. It also runs expectWellFormed, so
    // these tests check the format without asking for it. With no entry it returns an empty map,
    // on which a later at() throws and fails the test; with several it records the failure and
    // returns the first.
    Fields only() {
        EXPECT_EQ(sink.entries.size(), 1u);
        if (sink.entries.empty()) return {};
        expectWellFormed(sink.entries.front());
        return fieldsOf(sink.entries.front());
    }
    CollectingSink sink;
    JournalEntries log;
};

TEST(JournalEntries, TheStartNamesTheSettingsAndTheTerminal) {
    LogRun run;
    run.log.started(
        StartEvent{"1.1.0", "socket://127.0.0.1:9100", "/dev/ttyUSB0", 250, "linux 80x25"});
    const Fields fields = run.only();
    EXPECT_EQ(fields.at("MESSAGE_ID"), message_id::kStarted);
    // Priorities are the syslog levels: 6 is informational, 5 notice, 4 warning and 3 error.
    EXPECT_EQ(fields.at("PRIORITY"), "6");
    EXPECT_EQ(fields.at("KELVANE_VERSION"), "1.1.0");
    EXPECT_EQ(fields.at("KELVANE_PRINTER"), "socket://127.0.0.1:9100");
    EXPECT_EQ(fields.at("KELVANE_SCANNER"), "/dev/ttyUSB0");
    EXPECT_EQ(fields.at("KELVANE_PAUSE_MS"), "250");
    EXPECT_EQ(fields.at("KELVANE_TERMINAL"), "linux 80x25");
    // Nothing in the event says this: it follows from the logData flag, which LogRun sets to true
    // by default.
    EXPECT_EQ(fields.at("KELVANE_LOG_DATA"), "yes");
    EXPECT_EQ(fields.at("MESSAGE"),
              "Kelvane 1.1.0 started: printer socket://127.0.0.1:9100, scanner /dev/ttyUSB0, "
              "pause 250 ms, terminal linux 80x25");
}

TEST(JournalEntries, ASettingWithControlBytesIsWrittenAsText) {
    LogRun run;
    // The newline and the escape byte become \x0A and \x1B, while the printable [2J stays as it
    // is. Written raw, the last four bytes would be the sequence that clears a terminal.
    run.log.started(StartEvent{"1.1.0", "/dev/lp0\n\x1b[2J", "/dev/ttyS0", 0, "redirected"});
    const Fields fields = run.only();
    EXPECT_EQ(fields.at("KELVANE_PRINTER"), "/dev/lp0\\x0A\\x1B[2J");
    EXPECT_NE(fields.at("MESSAGE").find("/dev/lp0\\x0A\\x1B[2J"), std::string::npos);
}

TEST(JournalEntries, ALabelCarriesItsModeNumberDataAndLength) {
    LogRun run;
    // Nine bytes around the edges of the printable range: the space and '~' (126) stay, while the
    // backslash, 0x01, 0x7F, 0x82 and 0xFF are escaped. Adding the bytes as single characters
    // keeps a hex escape from swallowing the digits or letters after it.
    const std::string data = std::string("A b\\") + '\x01' + '\x7f' + '\x82' + '\xff' + '~';
    run.log.labelSent(LabelMode::Scanner, 12, data, 0);
    const Fields fields = run.only();
    EXPECT_EQ(fields.at("MESSAGE_ID"), message_id::kLabelSent);
    EXPECT_EQ(fields.at("PRIORITY"), "6");
    EXPECT_EQ(fields.at("KELVANE_MODE"), "scanner");
    EXPECT_EQ(fields.at("KELVANE_LABEL"), "12");
    EXPECT_EQ(fields.at("KELVANE_DATA"), "A b\\x5C\\x01\\x7F\\x82\\xFF~");
    // The length counts the bytes of the label, not those of its escaped text, which has 24
    // characters: four kept and five escapes of four each.
    EXPECT_EQ(fields.at("KELVANE_DATA_LENGTH"), "9");
    EXPECT_EQ(fields.at("MESSAGE"),
              "Label 12 of scanner mode sent: \"A b\\x5C\\x01\\x7F\\x82\\xFF~\" (9 bytes)");
}

// A backslash is written as \x5C wherever outside words are written, so that
// every value reads back to its bytes alone: the text "\x01" is never byte 1.
TEST(JournalEntries, ABackslashIsWrittenAsX5CSoThatEachValueReadsBackAlone) {
    // Two different labels, of 3 and 6 bytes, that would both be written as A\x01\x01 if the
    // backslash were left alone. Each has its own run because only() accepts a single entry.
    LogRun byte;
    byte.log.labelSent(LabelMode::Keyboard, 1, std::string("A\x01\x01"), 0);
    LogRun text;
    text.log.labelSent(LabelMode::Keyboard, 1, std::string("A\x01") + "\\x01", 0);
    EXPECT_EQ(byte.only().at("KELVANE_DATA"), "A\\x01\\x01");
    const Fields fields = text.only();
    EXPECT_EQ(fields.at("KELVANE_DATA"), "A\\x01\\x5Cx01");
    EXPECT_EQ(fields.at("MESSAGE"), "Label 1 of keyboard mode sent: \"A\\x01\\x5Cx01\" (6 bytes)");

    LogRun started;
    started.log.started(StartEvent{"1.2.0", "/dev/lp\\0", "C:\\COM1", 0, "a\\b"});
    const Fields start = started.only();
    EXPECT_EQ(start.at("KELVANE_PRINTER"), "/dev/lp\\x5C0");
    EXPECT_EQ(start.at("KELVANE_SCANNER"), "C:\\x5CCOM1");
    EXPECT_EQ(start.at("MESSAGE"),
              "Kelvane 1.2.0 started: printer /dev/lp\\x5C0, scanner C:\\x5CCOM1, pause 0 ms, "
              "terminal a\\x5Cb");

    LogRun failed;
    // There is no mode in progress, hence the nullopt. The error number ENOENT at the end is what
    // adds "(ENOENT)" to the reason.
    failed.log.fatalError(FatalEvent{68, "Device unavailable", "0001:0002", "/dev/lp\\0",
                                     "/dev/lp\\0: No such file or directory", std::nullopt,
                                     ENOENT});
    const Fields fatal = failed.only();
    EXPECT_EQ(fatal.at("KELVANE_DEVICE"), "/dev/lp\\x5C0");
    EXPECT_EQ(fatal.at("KELVANE_REASON"), "/dev/lp\\x5C0: No such file or directory (ENOENT)");
    EXPECT_EQ(fatal.at("MESSAGE"),
              "Error 68 Device unavailable at 0001:0002: /dev/lp\\x5C0: No such file or directory "
              "(ENOENT)");
}

TEST(JournalEntries, LongDataIsCutInTheMessageOnly) {
    LogRun run;
    // The field must hold all 32767 bytes, while the message quotes the first 64 characters, then
    // three dots and the full length.
    const std::string data(32767, 'Z');
    run.log.labelSent(LabelMode::Scanner, 1, data, 0);
    const Fields fields = run.only();
    EXPECT_EQ(fields.at("KELVANE_DATA"), data);
    EXPECT_EQ(fields.at("KELVANE_DATA_LENGTH"), "32767");
    EXPECT_EQ(fields.at("MESSAGE"),
              "Label 1 of scanner mode sent: \"" + std::string(64, 'Z') + "...\" (32767 bytes)");

    LogRun escaped;
    // The limit counts escaped characters, and an escape is never split: after 62 letters two
    // places are left, \x01 needs four, so the quote ends at 62. The length still counts all 72
    // bytes.
    escaped.log.labelSent(LabelMode::Scanner, 2, std::string(62, 'Z') + std::string(10, '\x01'), 0);
    EXPECT_EQ(escaped.only().at("MESSAGE"),
              "Label 2 of scanner mode sent: \"" + std::string(62, 'Z') + "...\" (72 bytes)");
}

TEST(JournalEntries, WithoutLogDataALabelKeepsOnlyTheLength) {
    LogRun run(false);
    run.log.labelSent(LabelMode::Keyboard, 1, "PARCEL-0042", 0);
    const Fields fields = run.only();
    // The field is missing, not empty: an empty KELVANE_DATA stands for a label without data, as
    // AnEmptyLabelHasLengthZero shows. A reader can thus tell withheld data from none.
    EXPECT_FALSE(fields.contains("KELVANE_DATA"));
    EXPECT_EQ(fields.at("KELVANE_DATA_LENGTH"), "11");
    EXPECT_EQ(fields.at("MESSAGE"), "Label 1 of keyboard mode sent (11 bytes)");
    EXPECT_EQ(fields.at("MESSAGE").find("PARCEL"), std::string::npos);
}

// A label of the print system names its job; how the job ended is an entry
// of its own, with the same id.
TEST(JournalEntries, ALabelNamesItsJobAndTheJobsEndIsAnEntry) {
    LogRun run;
    // The last argument is the job's number, which links this entry to the one jobEnded writes
    // later.
    run.log.labelSent(LabelMode::Keyboard, 2, "AB", 17);
    EXPECT_EQ(run.only().at("KELVANE_JOB_ID"), "17");

    // A completed job has no reason and is informational; an aborted one is a warning and gives
    // its reason after a colon. The newline at the end of that reason must come out as \x0A, since
    // the message has to stay on one line.
    const struct {
        std::string state;
        std::string reason;
        std::string priority;
        std::string message;
    } cases[] = {
        {"completed", "", "6", "Job 17 on cups:label1 completed"},
        {"aborted", "job aborted, reasons: job-aborted-by-system\n", "4",
         "Job 17 on cups:label1 aborted: job aborted, reasons: job-aborted-by-system\\x0A"},
    };
    for (const auto& c : cases) {
        // A new run for each case, as only() would fail on the second entry of a shared one.
        LogRun job;
        job.log.jobEnded(JobEndEvent{"cups:label1", 17, c.state, c.reason});
        const Fields fields = job.only();
        EXPECT_EQ(fields.at("MESSAGE_ID"), message_id::kJobEnded);
        EXPECT_EQ(fields.at("PRIORITY"), c.priority);
        EXPECT_EQ(fields.at("KELVANE_JOB_ID"), "17");
        EXPECT_EQ(fields.at("KELVANE_JOB_STATE"), c.state);
        EXPECT_EQ(fields.at("KELVANE_DEVICE"), "cups:label1");
        // An empty reason leaves the field out; it is not written with an empty value.
        EXPECT_EQ(fields.contains("KELVANE_REASON"), !c.reason.empty()) << c.state;
        EXPECT_EQ(fields.at("MESSAGE"), c.message);
    }
}

TEST(JournalEntries, AnEmptyLabelHasLengthZero) {
    LogRun run;
    run.log.labelSent(LabelMode::Keyboard, 3, "", 0);
    const Fields fields = run.only();
    EXPECT_EQ(fields.at("KELVANE_DATA"), "");
    EXPECT_EQ(fields.at("KELVANE_DATA_LENGTH"), "0");
}

// The count as the operator typed it, not the number it stands for (5).
TEST(JournalEntries, AModeBeginsWithTheCountAskedAndEndsWithTheLabelsSent) {
    LogRun run;
    run.log.modeBegan(LabelMode::Keyboard, "&H5");
    run.log.modeEnded(LabelMode::Keyboard, "&H5", 2);
    // The lines below index both entries, so a wrong number must end the test here.
    ASSERT_EQ(run.sink.entries.size(), 2u);
    const Fields began = fieldsOf(run.sink.entries[0]);
    const Fields ended = fieldsOf(run.sink.entries[1]);
    // only() does not fit a run with two entries, so the format check is called by hand for each.
    expectWellFormed(run.sink.entries[0]);
    expectWellFormed(run.sink.entries[1]);
    EXPECT_EQ(began.at("MESSAGE_ID"), message_id::kModeBegan);
    EXPECT_EQ(began.at("KELVANE_MODE"), "keyboard");
    EXPECT_EQ(began.at("KELVANE_COUNT"), "&H5");
    // When a mode begins no label has been sent, so the entry has no such field, not even a zero.
    EXPECT_FALSE(began.contains("KELVANE_LABELS"));
    EXPECT_EQ(began.at("MESSAGE"), "Keyboard mode began: &H5 labels asked");
    EXPECT_EQ(ended.at("MESSAGE_ID"), message_id::kModeEnded);
    EXPECT_EQ(ended.at("KELVANE_COUNT"), "&H5");
    EXPECT_EQ(ended.at("KELVANE_LABELS"), "2");
    EXPECT_EQ(ended.at("MESSAGE"), "Keyboard mode ended: 2 labels sent of &H5 asked");
}

TEST(JournalEntries, OneLabelIsSaidInTheSingular) {
    // Each number picks its own noun. The count asked is text and is singular only as "1", so
    // "1.5" gives "labels"; in the end message the noun follows the number sent, so 0 of 1 is "0
    // labels" and 1 of 5 is "1 label".
    const struct {
        const char* count;
        std::uint64_t sent;
        const char* began;
        const char* ended;
    } cases[] = {
        {"1", 1, "Scanner mode began: 1 label asked",
         "Scanner mode ended: 1 label sent of 1 asked"},
        {"1", 0, "Scanner mode began: 1 label asked",
         "Scanner mode ended: 0 labels sent of 1 asked"},
        {"5", 1, "Scanner mode began: 5 labels asked",
         "Scanner mode ended: 1 label sent of 5 asked"},
        {"1.5", 2, "Scanner mode began: 1.5 labels asked",
         "Scanner mode ended: 2 labels sent of 1.5 asked"},
    };
    for (const auto& c : cases) {
        LogRun run;
        run.log.modeBegan(LabelMode::Scanner, c.count);
        run.log.modeEnded(LabelMode::Scanner, c.count, c.sent);
        ASSERT_EQ(run.sink.entries.size(), 2u);
        EXPECT_EQ(fieldsOf(run.sink.entries[0]).at("MESSAGE"), c.began);
        EXPECT_EQ(fieldsOf(run.sink.entries[1]).at("MESSAGE"), c.ended);
    }
}

TEST(JournalEntries, AFatalErrorNamesTheDeviceTheReasonAndTheLabelInProgress) {
    LogRun run;
    // In the progress, 2 is the number of labels already sent and 3 is the label being worked on
    // when the error came. They go to KELVANE_LABELS and KELVANE_LABEL, two names that differ by
    // one letter and must not be swapped.
    FatalEvent event{27,
                     "Out of paper",
                     "1A2B:0042",
                     "/dev/usb/lp0",
                     "/dev/usb/lp0: Input/output error (printer out of paper)",
                     ModeProgress{LabelMode::Keyboard, "5", 2, 3, "CD\x01"},
                     EIO};
    event.codeFile = "src/app/label_commands.cpp";
    event.codeLine = 17;
    event.codeFunction = "void kelvane::sendLabel(kelvane::PrinterPort&, std::string_view)";
    // An id carried by the event is written as it is; kOtherError is used only when the event
    // brings none.
    event.messageId = "dcbeb6db33ea4736873f795063cd726d";
    run.log.fatalError(event);
    const Fields fields = run.only();
    EXPECT_EQ(fields.at("MESSAGE_ID"), "dcbeb6db33ea4736873f795063cd726d");
    EXPECT_EQ(fields.at("PRIORITY"), "3");
    EXPECT_EQ(fields.at("KELVANE_ERROR"), "27");
    EXPECT_EQ(fields.at("KELVANE_ERROR_TEXT"), "Out of paper");
    EXPECT_EQ(fields.at("KELVANE_LOCATION"), "1A2B:0042");
    EXPECT_EQ(fields.at("KELVANE_DEVICE"), "/dev/usb/lp0");
    // The name of the error number follows the whole reason, even one that already ends in
    // brackets.
    EXPECT_EQ(fields.at("KELVANE_REASON"),
              "/dev/usb/lp0: Input/output error (printer out of paper) (EIO)");
    // The event has no exit status of its own: the entry gives the error's number, 27.
    EXPECT_EQ(fields.at("KELVANE_EXIT_STATUS"), "27");
    EXPECT_EQ(fields.at("KELVANE_MODE"), "keyboard");
    EXPECT_EQ(fields.at("KELVANE_COUNT"), "5");
    EXPECT_EQ(fields.at("KELVANE_LABELS"), "2");
    EXPECT_EQ(fields.at("KELVANE_LABEL"), "3");
    EXPECT_EQ(fields.at("KELVANE_DATA"), "CD\\x01");
    // C, D and the byte 0x01 make three, though the escaped text above has six characters.
    EXPECT_EQ(fields.at("KELVANE_DATA_LENGTH"), "3");
    // The journal's own fields for the failing statement.
    EXPECT_EQ(fields.at("CODE_FILE"), "src/app/label_commands.cpp");
    EXPECT_EQ(fields.at("CODE_LINE"), "17");
    EXPECT_EQ(fields.at("CODE_FUNC"),
              "void kelvane::sendLabel(kelvane::PrinterPort&, std::string_view)");
    // The reason's own copy of the device is left out of the message.
    EXPECT_EQ(fields.at("MESSAGE"),
              "Error 27 Out of paper at 1A2B:0042: /dev/usb/lp0: Input/output error (printer out "
              "of paper) (EIO); label 3 of keyboard mode, 2 labels sent");
}

TEST(JournalEntries, AFatalErrorBeforeTheDataKeepsOnlyTheLabelsNumber) {
    // The error came before label 2 had any data. Neither the data nor its length may then appear,
    // whatever logData says: a length of 0 would claim an empty label.
    for (const bool logData : {true, false}) {
        LogRun run(logData);
        run.log.fatalError(FatalEvent{57, "Device I/O error", "0001:0002", "/dev/ttyUSB0",
                                      "the line went away",
                                      ModeProgress{LabelMode::Scanner, "4", 1, 2, std::nullopt}});
        const Fields fields = run.only();
        EXPECT_EQ(fields.at("KELVANE_LABEL"), "2");
        EXPECT_FALSE(fields.contains("KELVANE_DATA"));
        EXPECT_FALSE(fields.contains("KELVANE_DATA_LENGTH"));
    }
    LogRun hidden(false);
    // Here the data was known but may not be logged, so its length, 6, is all that is kept. The
    // message is searched too, because it is built separately from the field.
    hidden.log.fatalError(FatalEvent{27, "Out of paper", "0001:0002", "/dev/lp0", "",
                                     ModeProgress{LabelMode::Scanner, "4", 1, 2, "SECRET"}});
    const Fields fields = hidden.only();
    EXPECT_FALSE(fields.contains("KELVANE_DATA"));
    EXPECT_EQ(fields.at("KELVANE_DATA_LENGTH"), "6");
    EXPECT_EQ(fields.at("MESSAGE").find("SECRET"), std::string::npos);
}

TEST(JournalEntries, AFatalErrorOutsideAModeWithoutADevice) {
    LogRun run;
    // Empty device and reason and no progress: their fields are left out, and the message stops
    // after the location, with no colon or semicolon left hanging.
    run.log.fatalError(FatalEvent{62, "Input past end of file", "00AA:0010", "", "", {}});
    const Fields fields = run.only();
    EXPECT_FALSE(fields.contains("KELVANE_DEVICE"));
    EXPECT_FALSE(fields.contains("KELVANE_REASON"));
    EXPECT_FALSE(fields.contains("KELVANE_MODE"));
    EXPECT_FALSE(fields.contains("KELVANE_LABEL"));
    EXPECT_FALSE(fields.contains("CODE_FILE")) << "no statement known";
    EXPECT_FALSE(fields.contains("CODE_LINE"));
    EXPECT_EQ(fields.at("MESSAGE"), "Error 62 Input past end of file at 00AA:0010");
}

// The event brings its error's id (from the error table); an error without
// one is written with the id of the other errors.
TEST(JournalEntries, AFatalErrorWithoutAnIdOfItsOwnHasTheOtherErrorsId) {
    LogRun run;
    run.log.fatalError(FatalEvent{99, "Unprintable error", "0001:0002", "", "", {}});
    EXPECT_EQ(run.only().at("MESSAGE_ID"), message_id::kOtherError);
}

TEST(JournalEntries, TheEndsHaveTheirPriorityIdAndExitStatus) {
    struct Case {
        EndEvent event;
        std::string_view id;
        std::string priority;
        std::string message;
    };
    // The statuses follow the shell's rule of 128 plus the signal number: 130 for SIGINT (2), 143
    // for SIGTERM (15) and 129 for SIGHUP (1). In a progress, label 0 means that none was being
    // worked on, so the SIGHUP case says "in scanner mode" where the break case before it names
    // label 2.
    const std::vector<Case> cases = {
        {EndEvent{EndWay::Normal, 0, 0, {}}, message_id::kNormalEnd, "6",
         "Ended normally, exit status 0"},
        {EndEvent{EndWay::Break, 130, 0, {}}, message_id::kBreak, "5",
         "Ended by the break key (Ctrl-C), exit status 130"},
        {EndEvent{EndWay::Signal, 143, SIGTERM, {}}, message_id::kSignalEnd, "5",
         "Ended by SIGTERM, exit status 143"},
        {EndEvent{EndWay::Break, 130, 0, ModeProgress{LabelMode::Keyboard, "4", 1, 2, {}}},
         message_id::kBreak, "5",
         "Ended by the break key (Ctrl-C), exit status 130; label 2 of keyboard mode, 1 labels "
         "sent"},
        {EndEvent{EndWay::Signal, 129, SIGHUP, ModeProgress{LabelMode::Scanner, "4", 4, 0, {}}},
         message_id::kSignalEnd, "5",
         "Ended by SIGHUP, exit status 129; in scanner mode, 4 labels sent"},
    };
    for (const Case& c : cases) {
        // Names the case in each failure, also in those reported from inside only().
        SCOPED_TRACE(c.message);
        LogRun run;
        run.log.ended(c.event);
        const Fields fields = run.only();
        EXPECT_EQ(fields.at("MESSAGE_ID"), c.id);
        EXPECT_EQ(fields.at("PRIORITY"), c.priority);
        EXPECT_EQ(fields.at("KELVANE_EXIT_STATUS"), std::to_string(c.event.exitStatus));
        // A break also exits with 130, yet it is not written as a signal: the way of ending
        // decides, not the status.
        EXPECT_EQ(fields.contains("KELVANE_SIGNAL"), c.event.way == EndWay::Signal);
        EXPECT_EQ(fields.contains("KELVANE_MODE"), c.event.progress.has_value());
        EXPECT_EQ(fields.at("MESSAGE"), c.message);
    }
}

TEST(JournalEntries, EachDeviceCheckIsItsPrintedLine) {
    LogRun run;
    run.log.deviceChecked(CheckEvent{"printer", "/dev/null", 0, "", "", "printer /dev/null: ok"});
    // The last text is the line as printed and becomes the message unchanged, so "(ENOENT)" is
    // added to KELVANE_REASON but not to the message. The error number decides the id and the
    // priority: 0 is a check that passed, 68 one that failed.
    run.log.deviceChecked(CheckEvent{
        "scanner", "/dev/ttyS9", 68, "Device unavailable", "/dev/ttyS9: No such file or directory",
        "scanner /dev/ttyS9: Device unavailable (No such file or directory)", ENOENT});
    ASSERT_EQ(run.sink.entries.size(), 2u);
    const Fields ok = fieldsOf(run.sink.entries[0]);
    const Fields failed = fieldsOf(run.sink.entries[1]);
    EXPECT_EQ(ok.at("MESSAGE_ID"), message_id::kCheckOk);
    EXPECT_EQ(ok.at("PRIORITY"), "6");
    EXPECT_EQ(ok.at("KELVANE_CHECK"), "printer");
    EXPECT_EQ(ok.at("KELVANE_DEVICE"), "/dev/null");
    EXPECT_FALSE(ok.contains("KELVANE_ERROR"));
    EXPECT_EQ(ok.at("MESSAGE"), "printer /dev/null: ok");
    EXPECT_EQ(failed.at("MESSAGE_ID"), message_id::kCheckFailed);
    EXPECT_EQ(failed.at("PRIORITY"), "3");
    EXPECT_EQ(failed.at("KELVANE_ERROR"), "68");
    EXPECT_EQ(failed.at("KELVANE_ERROR_TEXT"), "Device unavailable");
    EXPECT_EQ(failed.at("KELVANE_REASON"), "/dev/ttyS9: No such file or directory (ENOENT)");
    EXPECT_EQ(failed.at("MESSAGE"),
              "scanner /dev/ttyS9: Device unavailable (No such file or directory)");
}

// The catalog the package installs explains every id the program writes, and no other.
TEST(JournalCatalog, HasOneEntryWithASubjectForEachId) {
    std::ifstream file(KELVANE_CATALOG_FILE);
    // Without the file every id would be reported as missing, so the test ends here and shows the
    // path.
    ASSERT_TRUE(file) << KELVANE_CATALOG_FILE;
    std::map<std::string, int> entries;
    std::map<std::string, bool> subjects;
    std::string line;
    std::string current;
    while (std::getline(file, line)) {
        if (line.starts_with("-- ")) {
            // All that follows the dashes is the key. A translated entry, which has a language
            // after its id, would count as an entry of its own and fail the comparison of sizes at
            // the end.
            current = line.substr(3);
            // Counted, not just noted, so that an id explained twice is found.
            ++entries[current];
        } else if (!current.empty() && line.starts_with("Subject: ")) {
            // A subject belongs to the id line last seen.
            subjects[current] = true;
        }
    }
    std::set<std::string> ids;
    // Listed by hand: a new id of this kind has to be added here and in the count of 11 below.
    // Those of the runtime errors come from their table by themselves.
    for (const std::string_view id :
         {message_id::kStarted, message_id::kModeBegan, message_id::kModeEnded,
          message_id::kLabelSent, message_id::kBreak, message_id::kSignalEnd,
          message_id::kNormalEnd, message_id::kCheckOk, message_id::kCheckFailed,
          message_id::kOtherError, message_id::kJobEnded}) {
        ids.emplace(id);
    }
    for (const RuntimeError& error : kRuntimeErrors) ids.emplace(error.messageId);
    // The set drops duplicates, so two events sharing an id would make it smaller than the sum.
    EXPECT_EQ(ids.size(), 11u + kRuntimeErrors.size()) << "every id differs from the others";
    for (const std::string& id : ids) {
        // A missing id is inserted by the [] with a count of 0, which fails the comparison.
        EXPECT_EQ(entries[id], 1) << id;
        EXPECT_TRUE(subjects[id]) << id;
    }
    // After the loop entries holds at least every id of the set, so a larger size means that the
    // catalog explains an id the program does not write.
    EXPECT_EQ(entries.size(), ids.size());
}

}  // namespace
}  // namespace kelvane
