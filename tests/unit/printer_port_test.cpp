/*
 * Drives a PrinterPort over a fake device and compares the exact bytes sent, the column kept and
 * the opens and closes made. Whole labels are checked for every data length against the shape
 * table, and single statements against hand-written cases. The port opens the device at the first
 * statement that has something to send, so several tests check that empty statements leave it
 * closed. The last part makes the device fail and checks the error number, the location and what
 * was already sent.
 */
#include "devices/printer_port.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "app/label_commands.h"
#include "devices/program_end_requests.h"
#include "fakes/fake_printer_device.h"
#include "labels/label_shapes.h"

namespace kelvane {
namespace {

/// Notes how many bytes the printer had taken each time the screen was asked
/// to be brought up to date.
class RecordingBeforeWait : public BeforeWait {
  public:
    // Keeps a reference, so the device must outlive this object.
    explicit RecordingBeforeWait(const FakePrinterDevice& device) : device_(device) {}
    // The byte count serves as a time stamp: 0 means the call came before anything was sent, 3
    // that it came after three bytes.
    void beforeWait() override { calls.push_back(device_.bytes().size()); }
    std::vector<std::size_t> calls;

  private:
    const FakePrinterDevice& device_;
};

// The order of the members matters: beforeWait and port hold references to those declared above
// them, and members are built in declaration order and destroyed in reverse.
struct PortFixture {
    FakePrinterDevice device;
    RecordingBeforeWait beforeWait{device};
    PrinterPort port{device, beforeWait};
};

const std::string kLineEnd = "\r\n";
// Kept as a string of its own because a hex escape takes every hex digit that follows: "\x1bB" or
// "\x1bE" in one literal would be read as a single, larger number.
const std::string kEsc = "\x1b";

std::string repeated(std::size_t count, char c) { return std::string(count, c); }

// ---------------------------------------------------------------------------
// A label's statement 6 for every data length, at column 0 (the run's first
// label) and at column 4 (every later one).

struct LengthCase {
    std::size_t column;  // 0 or 4
    std::size_t length;
    std::string_view shape;
};

std::ostream& operator<<(std::ostream& os, const LengthCase& c) {
    return os << "column " << c.column << ", " << c.length << " bytes: " << c.shape;
}

// Turns each range of the table into one case per length, both ends included: a range from 3 to 5
// gives the lengths 3, 4 and 5.
std::vector<LengthCase> lengthCases() {
    std::vector<LengthCase> cases;
    for (const labels::ShapeRange& r : labels::shapeRanges()) {
        for (std::size_t length = r.from; length <= r.to; ++length) {
            cases.push_back({r.column, length, r.shape});
        }
    }
    return cases;
}

class LabelDataLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(LabelDataLength, BreaksTheLinesAsTheFitAndWidthRulesSay) {
    const LengthCase& c = GetParam();
    std::string data;
    // The bytes run from '!' to 'z' and then start again, so all are printable and each moves the
    // column by one. Neighbours differ, which makes a lost, doubled or misplaced byte show up in
    // the comparison.
    for (std::size_t i = 0; i < c.length; ++i) data += static_cast<char>('!' + i % 90);

    PortFixture f;
    std::size_t before = 0;
    // An empty label first brings the port to column 4, the way a run does. Its bytes are then cut
    // off through before, so that only the second label is compared.
    if (c.column == 4) {
        sendLabel(f.port, "");
        before = f.device.bytes().size();
        ASSERT_EQ(f.port.column(), 4);
    }
    sendLabel(f.port, data);

    // Column 4 after a label comes from its last bytes: the escapes do not count, while E and P01
    // take one and three columns.
    const std::string expected = kEsc + "Q066" + kEsc + "M02" + kEsc + "?3" + kEsc + "S2" + kEsc +
                                 "B" + kEsc + "A13" + kEsc + "{" +
                                 labels::expandShape(c.shape, data) + kEsc + "E" + kEsc + "P01";
    EXPECT_EQ(f.device.bytes().substr(before), expected);
    EXPECT_EQ(f.port.column(), 4) << "ESC E and ESC P01 leave the next label at column 4";
}

INSTANTIATE_TEST_SUITE_P(EveryLength, LabelDataLength, ::testing::ValuesIn(lengthCases()));

// The end-to-end tests take their label bytes from the same table: a gap in it
// would leave a length that no test checks.
TEST(LabelShapes, HoldEveryLengthOnceAtBothColumns) {
    // For each column, the ranges must follow one another in table order. next is the first length
    // not yet covered: after a range from 0 to 9 it is 10, and the following range must start
    // there. A higher start is a gap, a lower one an overlap. A column without any range leaves
    // next at 0 and fails the last check.
    for (const std::size_t column : {std::size_t{0}, std::size_t{4}}) {
        std::size_t next = 0;
        for (const labels::ShapeRange& r : labels::shapeRanges()) {
            if (r.column != column) continue;
            EXPECT_EQ(r.from, next) << "column " << column;
            next = r.to + 1;
        }
        EXPECT_EQ(next, labels::kLongestData + 1) << "column " << column;
    }
}

// ---------------------------------------------------------------------------
// Statements through the port, from a fresh start.

struct Statement {
    std::vector<std::string> items;
    bool lineEnd;
};

// The statements run in order on one port; bytes, column and open describe the state after the
// last of them. open is false just where no statement had a byte to send.
struct StatementCase {
    const char* name;
    std::vector<Statement> statements;
    std::string bytes;
    int column;
    bool open;
};

std::ostream& operator<<(std::ostream& os, const StatementCase& c) { return os << c.name; }

class PrinterStatements : public ::testing::TestWithParam<StatementCase> {};

TEST_P(PrinterStatements, SendTheBytesAndKeepTheColumn) {
    const StatementCase& c = GetParam();
    PortFixture f;
    for (const Statement& s : c.statements) {
        // The views point into the strings of the case, which outlive the call.
        std::vector<std::string_view> views(s.items.begin(), s.items.end());
        f.port.printItems(std::span<const std::string_view>(views), s.lineEnd);
    }
    EXPECT_EQ(f.device.bytes(), c.bytes);
    EXPECT_EQ(f.port.column(), c.column);
    EXPECT_EQ(f.port.isOpen(), c.open);
    // However many statements a case has, the device is opened once at most.
    EXPECT_EQ(f.device.opens(), c.open ? 1 : 0);
    EXPECT_FALSE(f.device.wroteWhileClosed());
}

// These fill a line of 80 columns up to a chosen point. An item that starts past column 0 must fit
// in the rest of the line: at column 76, four bytes make 80 and go out with the line end after
// them, while five would make 81, so the line end goes first and the column ends at 5. At column 0
// no line end comes first, and a long item is cut at each 80th column: 200 bytes give 80, 80 and
// 40.
const std::string k79 = repeated(79, 'x');
const std::string k76 = repeated(76, 'x');
const std::string k80 = repeated(80, 'x');

// The fit test counts bytes, the column counts what moves the print position. Five escapes at
// column 76 do not fit (81), yet they leave the new line at column 0; "ab" and two escapes fit
// (80) and end at 78. CR goes out as CR LF and resets the column, so "a\r\n" becomes "a\r\n\n". LF
// passes without moving the column, backspace lowers it but not below 0, and bytes from 0x7f up
// count as printable.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, PrinterStatements,
    ::testing::Values(
        StatementCase{"NoItemsNoLineEnd", {{{}, false}}, "", 0, false},
        StatementCase{"EmptyItemsNoLineEndStayClosed", {{{"", "", ""}, false}}, "", 0, false},
        StatementCase{"EmptyItemsWithLineEnd", {{{"", ""}, true}}, "\r\n", 0, true},
        StatementCase{"EmptyItemAtColumn79", {{{k79}, false}, {{"", ""}, false}}, k79, 79, true},
        StatementCase{"EightyAtColumn0", {{{k80}, false}}, k80 + "\r\n", 0, true},
        StatementCase{"EightyAtColumn0WithLineEnd", {{{k80}, true}}, k80 + "\r\n\r\n", 0, true},
        StatementCase{
            "FiveAtColumn76", {{{k76}, false}, {{"abcde"}, false}}, k76 + "\r\nabcde", 5, true},
        StatementCase{
            "FourAtColumn76", {{{k76}, false}, {{"abcd"}, false}}, k76 + "abcd\r\n", 0, true},
        StatementCase{"OneAtColumn79", {{{k79}, false}, {{"y"}, false}}, k79 + "y\r\n", 0, true},
        // At column 1 the fit rule already holds: 79 bytes fit, 80 do not.
        StatementCase{
            "SeventyNineAtColumn1", {{{"y"}, false}, {{k79}, false}}, "y" + k79 + "\r\n", 0, true},
        StatementCase{
            "EightyAtColumn1", {{{"y"}, false}, {{k80}, false}}, "y\r\n" + k80 + "\r\n", 0, true},
        StatementCase{"TwoAtColumn79", {{{k79}, false}, {{"yz"}, false}}, k79 + "\r\nyz", 2, true},
        StatementCase{"LongItemAtColumn0",
                      {{{repeated(200, 'q')}, false}},
                      repeated(80, 'q') + "\r\n" + repeated(80, 'q') + "\r\n" + repeated(40, 'q'),
                      40,
                      true},
        StatementCase{
            "EscapeDoesNotMoveTheColumn", {{{"\x1b", "Q066"}, false}}, "\x1bQ066", 4, true},
        StatementCase{"CrInsideAnItem", {{{"ab\rcd"}, false}}, "ab\r\ncd", 2, true},
        StatementCase{"LfInsideAnItem", {{{"ab\ncd"}, false}}, "ab\ncd", 4, true},
        StatementCase{"CrLfInsideAnItem", {{{"a\r\n"}, false}}, "a\r\n\n", 0, true},
        StatementCase{"CrAtTheEndThenLineEnd", {{{"ab\r"}, true}}, "ab\r\n\r\n", 0, true},
        StatementCase{"BackspaceLowersTheColumn", {{{"abc\b"}, false}}, "abc\b", 2, true},
        StatementCase{"BackspaceAtColumn0", {{{"\b\bx"}, false}}, "\b\bx", 1, true},
        StatementCase{"BackspacesPushTheLineEndLater",
                      {{{k79 + "\b"}, false}, {{"yz"}, false}},
                      k79 + "\byz\r\n",
                      0,
                      true},
        StatementCase{
            "HighBytesArePrintable", {{{"\x7f\x80\xff"}, false}}, "\x7f\x80\xff", 3, true},
        StatementCase{"EightyHighBytes",
                      {{{repeated(80, '\xff')}, false}},
                      repeated(80, '\xff') + "\r\n",
                      0,
                      true},
        StatementCase{"FitCountsControlBytes",
                      {{{k76}, false}, {{"\x1b\x1b\x1b\x1b\x1b"}, false}},
                      k76 + "\r\n\x1b\x1b\x1b\x1b\x1b",
                      0,
                      true},
        StatementCase{"FourControlBytesFitAt76",
                      {{{k76}, false}, {{"ab\x1b\x1b"}, false}},
                      k76 + "ab\x1b\x1b",
                      78,
                      true},
        StatementCase{"ColumnCarriesOverStatements",
                      {{{"abc"}, false}, {{"de"}, false}, {{"f"}, true}, {{"gh"}, false}},
                      "abcdef\r\ngh",
                      2,
                      true}),
    [](const ::testing::TestParamInfo<StatementCase>& param) {
        // The name becomes part of the test's name, so it must be unique and hold only letters and
        // digits.
        return std::string(param.param.name);
    });

TEST(PrinterPortScreen, IsBroughtUpToDateOnceBeforeEachStatementThatWrites) {
    PortFixture f;
    f.port.printItems({"", ""}, false);
    f.port.printItems({"ab", "c"}, false);
    f.port.printItems({}, false);
    f.port.printItems({""}, true);
    // Two calls for four statements: the first and third send nothing, and "ab" with "c" counts as
    // one statement. The last has only a line end to send, but that is a write too, at byte 3.
    EXPECT_EQ(f.beforeWait.calls, (std::vector<std::size_t>{0, 3}));
}

TEST(PrinterPortClose, ClosesAnOpenedDeviceOnceAndSendsNothing) {
    PortFixture f;
    f.port.printItems({"abc"}, false);
    f.port.close();
    // The second close must not reach the device.
    f.port.close();
    EXPECT_EQ(f.device.bytes(), "abc");
    EXPECT_EQ(f.device.closes(), 1);
    EXPECT_FALSE(f.port.isOpen());
}

TEST(PrinterPortClose, LeavesANeverOpenedDeviceAlone) {
    PortFixture f;
    f.port.printItems({""}, false);
    f.port.close();
    EXPECT_EQ(f.device.opens(), 0);
    EXPECT_EQ(f.device.closes(), 0);
}

// ---------------------------------------------------------------------------
// Failures: the error number, the caller's location, and what was sent.

std::source_location callSite() { return std::source_location::current(); }

// The same condition can have two error numbers, depending on whether a write or the open met it:
// NotReady is 24 for a write but 68 for an open.
struct FailureCase {
    PrinterCondition condition;
    int writeError;
    int openError;
};

class PrinterFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PrinterFailure, AWriteAbandonsTheStatementAtTheCallersLocation) {
    const FailureCase& c = GetParam();
    PortFixture f;
    // Positions count from 0, so 'a' and 'b' are taken and the write of 'c' fails.
    f.device.failWriteAt(2, c.condition);
    // This location lies inside callSite, not at the printItems call, so the error can match it
    // only if the port passes on the location it was given.
    const std::source_location site = callSite();
    try {
        f.port.printItems({"abcd"}, true, site);
        FAIL() << "the failed write did not end the statement";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.number, c.writeError);
        EXPECT_EQ(e.location, ErrorLocation::of(site));
    }
    EXPECT_EQ(f.device.bytes(), "ab") << "nothing after the failed byte, not even the line end";
    EXPECT_EQ(errorNumberFor(c.condition), c.writeError);
}

TEST_P(PrinterFailure, AnOpenSendsNothingAndLeavesThePortClosed) {
    const FailureCase& c = GetParam();
    PortFixture f;
    f.device.failOpenWith(c.condition);
    const std::source_location site = callSite();
    try {
        // The empty item does not open the device; the open comes with "abcd".
        f.port.printItems({"", "abcd"}, false, site);
        FAIL() << "the failed open did not end the statement";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.number, c.openError);
        EXPECT_EQ(e.location, ErrorLocation::of(site));
    }
    EXPECT_EQ(f.device.bytes(), "");
    EXPECT_FALSE(f.device.wroteWhileClosed());
    EXPECT_FALSE(f.port.isOpen());
    EXPECT_EQ(f.beforeWait.calls, (std::vector<std::size_t>{0}))
        << "the screen is shown before an open that may block";
    // The failed open left nothing to close, so this must not reach the device.
    f.port.close();
    EXPECT_EQ(f.device.closes(), 0);
}

// On an open every condition becomes 68 except PermissionDenied, which stays 70 in both cases.
INSTANTIATE_TEST_SUITE_P(EveryCondition, PrinterFailure,
                         ::testing::Values(FailureCase{PrinterCondition::Unavailable, 68, 68},
                                           FailureCase{PrinterCondition::NotReady, 24, 68},
                                           FailureCase{PrinterCondition::OutOfPaper, 27, 68},
                                           FailureCase{PrinterCondition::Fault, 25, 68},
                                           FailureCase{PrinterCondition::BadUnit, 68, 68},
                                           FailureCase{PrinterCondition::PermissionDenied, 70, 70},
                                           FailureCase{PrinterCondition::OtherFailure, 57, 68}));

TEST(PrinterFailureNumbers, OkHasNone) { EXPECT_EQ(errorNumberFor(PrinterCondition::Ok), 0); }

}  // namespace
}  // namespace kelvane
