/*
 * Drives a ScannerPort over a fake line, a fake signal service and a recording wait hook, so that
 * opening, reading, closing and failing can be checked without hardware. Characters fed to the
 * line queue up until a read takes fields from them; when no whole field is there, the port calls
 * the wait hook and then blocks. Tests use that hook as their cue to feed more characters or raise
 * a signal in the middle of a read. Misuse and line failures come out as a FatalError with a
 * number and the caller's location. A read needs an open port with the same file number.
 */
#include "devices/scanner_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <source_location>
#include <string>
#include <thread>

#include "devices/program_end_requests.h"
#include "fakes/fake_serial_line.h"
#include "fakes/fake_signal_service.h"
#include "interfaces/termination_request.h"

namespace kelvane {
namespace {

constexpr std::string_view kScannerText = "COM1:2400, N, 8, 1, RS, CS, DS, CD";

/// Counts the calls and runs the test's action in them (as the screen would
/// be brought up to date just before the port blocks).
class RecordingBeforeWait : public BeforeWait {
  public:
    void beforeWait() override {
        ++calls;
        // Calling an empty std::function throws, so a test that sets no action just has its waits
        // counted.
        if (action) action();
    }
    int calls = 0;
    std::function<void()> action;
};

class ScannerPortTest : public testing::Test {
  protected:
    void openPort() { port.openScanner(kScannerText, 1); }

    /// The error number that `call` ends the program with, checked to be at `site`.
    int fatalErrorOf(const std::function<void(std::source_location)>& call) {
        // The location is taken here and handed to the call, so the comparison below shows that
        // the error carries the caller's place and not one inside the port.
        const auto site = std::source_location::current();
        try {
            call(site);
        } catch (const FatalError& error) {
            EXPECT_EQ(error.location, ErrorLocation::of(site));
            return error.number;
        }
        // The test goes on after ADD_FAILURE; the 0 returned differs from the error numbers
        // expected here, so the caller's comparison fails too.
        ADD_FAILURE() << "no fatal error";
        return 0;
    }
    int readError() {
        return fatalErrorOf([&](std::source_location site) { port.readScannerField(1, site); });
    }

    FakeSerialLine line;
    FakeSignalService signalService;
    RecordingBeforeWait beforeWait;
    // Declared last and so destroyed first: its destructor closes an open line, which must still
    // exist at that moment.
    ScannerPort port{line, signalService, beforeWait};
};

TEST_F(ScannerPortTest, OpensTheLineAt2400EightNoneOneWithDtrOnAndRtsOff) {
    openPort();
    EXPECT_TRUE(port.isOpen());
    ASSERT_TRUE(line.lastSetup().has_value());
    const LineSetup& setup = *line.lastSetup();
    EXPECT_EQ(setup.speed, 2400);
    EXPECT_EQ(setup.parity, Parity::None);
    EXPECT_EQ(setup.dataBits, 8);
    EXPECT_EQ(setup.stopBits, 1);
    EXPECT_TRUE(setup.dtrOn);
    // RTS is off because the text has RS; DTR is on without an option asking for it.
    EXPECT_FALSE(setup.rtsOn);
}

// One way for an open to fail. With `lineFails` the text and file number are good and the fake
// line itself refuses; otherwise the port has to turn down the arguments.
struct OpenFailure {
    const char* name;
    std::string settings;
    int fileNumber;
    bool lineFails;
    int error;
};

class ScannerPortOpenFailure : public ScannerPortTest,
                               public testing::WithParamInterface<OpenFailure> {};

TEST_P(ScannerPortOpenFailure, EndsTheProgramAtTheCallAndLeavesNothingOpen) {
    const OpenFailure& c = GetParam();
    if (c.lineFails) line.failOpens("/dev/ttyS0: No such file or directory");
    EXPECT_EQ(fatalErrorOf([&](std::source_location site) {
                  port.openScanner(c.settings, c.fileNumber, site);
              }),
              c.error);
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(line.isOpen());
}

// The number tells the two kinds apart: 68 when the line cannot be opened or a well-formed text
// names COM2, 5 when the text does not read or the file number is out of range. File numbers 0 and
// 256 lie just outside 1 to 255.
INSTANTIATE_TEST_SUITE_P(
    Opens, ScannerPortOpenFailure,
    testing::Values(OpenFailure{"NoSuchLine", std::string(kScannerText), 1, true, 68},
                    OpenFailure{"NotTheFirstPort", "COM2:2400,N,8,1,RS,CS,DS,CD", 1, false, 68},
                    OpenFailure{"SettingsThatDoNotRead", "COM1:2400,N,8,1,XX", 1, false, 5},
                    OpenFailure{"FileNumberZero", std::string(kScannerText), 0, false, 5},
                    OpenFailure{"FileNumberPast255", std::string(kScannerText), 256, false, 5}),
    [](const testing::TestParamInfo<OpenFailure>& test) { return std::string(test.param.name); });

TEST_F(ScannerPortTest, ASecondOpenIsAMisuseAndKeepsTheFirst) {
    openPort();
    // Queued between the two opens: if the refused open touched the line or its queue, the last
    // read would not find "AB".
    line.feed("AB\r");
    EXPECT_EQ(
        fatalErrorOf([&](std::source_location site) { port.openScanner(kScannerText, 1, site); }),
        5);
    EXPECT_EQ(line.opens(), 1);
    EXPECT_EQ(port.readScannerField(1), "AB");
}

TEST_F(ScannerPortTest, ReadsFieldsAndKeepsWhatFollowsForTheNextRead) {
    openPort();
    // A comma ends AB and a CR ends CD. The quotes keep the comma inside E,F, and GH starts right
    // after the closing quote. CR LF ends GH only once, so no empty field follows, and the blanks
    // around IJ are dropped.
    line.feed("AB,CD\r\"E,F\"GH\r\n  IJ  \r");
    for (const char* expected : {"AB", "CD", "E,F", "GH", "IJ"}) {
        EXPECT_EQ(port.readScannerField(1), expected);
    }
}

TEST_F(ScannerPortTest, OverflowIsReportedBeforeAnyQueuedField) {
    openPort();
    // Every eighth character is a CR, so the 512 characters make 64 fields of seven As and fill
    // the queue exactly.
    for (int i = 0; i < 512; ++i) line.feed(i % 8 == 7 ? "\r" : "A");
    line.feed("B");  // the 513th, dropped
    EXPECT_EQ(readError(), 69);
    // Reported once; the queued fields are still there, the port still open.
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.readScannerField(1), "AAAAAAA");
}

struct LineFailure {
    const char* name;
    std::function<void(FakeSerialLine&)> happen;
    int error;
};

class ScannerPortLineFailure : public ScannerPortTest,
                               public testing::WithParamInterface<LineFailure> {};

TEST_P(ScannerPortLineFailure, EndsTheReadInProgress) {
    openPort();
    // No field end follows, so the read cannot finish with AB and must meet the failure.
    line.feed("AB");
    GetParam().happen(line);
    EXPECT_EQ(readError(), GetParam().error);
    EXPECT_TRUE(port.isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ScannerPortLineFailure,
    testing::Values(LineFailure{"FramingError",
                                [](FakeSerialLine& l) {
                                    // The flags stand in the order overrun, framing error, break,
                                    // as the three cases using them show.
                                    l.feedError({false, true, false});
                                },
                                57},
                    LineFailure{"Overrun",
                                [](FakeSerialLine& l) {
                                    l.feedError({true, false, false});
                                },
                                57},
                    LineFailure{"BreakWithItsByte",
                                [](FakeSerialLine& l) {
                                    // Here the flag comes together with a received byte, a zero,
                                    // where the two cases above feed an error alone.
                                    l.feedByte(0, {false, false, true});
                                },
                                57},
                    LineFailure{"LineGone", [](FakeSerialLine& l) { l.hangUp(); }, 57}),
    [](const testing::TestParamInfo<LineFailure>& test) { return std::string(test.param.name); });

TEST_F(ScannerPortTest, LineErrorIsReportedEvenWithAWholeFieldQueued) {
    openPort();
    line.feed("AB\r");
    // A line error overtakes a field that is already complete, unlike a hang-up, which waits until
    // the queued fields are read.
    line.feedError({false, true, false});
    EXPECT_EQ(readError(), 57);
    EXPECT_EQ(port.readScannerField(1), "AB");  // cleared once reported
}

TEST_F(ScannerPortTest, FieldsThatArrivedBeforeTheLineWentAreStillRead) {
    openPort();
    // AB is complete and is still delivered; CD has no end and never will, so the next read
    // reports the lost line.
    line.feed("AB\rCD");
    line.hangUp();
    EXPECT_EQ(port.readScannerField(1), "AB");
    EXPECT_EQ(readError(), 57);
    // A framing error is cleared by being reported, but a line that is gone gives the same error
    // on each of these reads.
    EXPECT_EQ(readError(), 57);  // gone for good
}

TEST_F(ScannerPortTest, AFieldPastTheBoundIsOutOfStringSpace) {
    openPort();
    // The queue holds 512 at a time; the reader empties it while it waits.
    std::size_t sent = 0;
    // Runs just before the port blocks, when the queue has been emptied, so a full 512 characters
    // fit without an overflow, which would end the read with 69 instead.
    beforeWait.action = [&] {
        line.feed(std::string(512, 'A'));
        sent += 512;
    };
    EXPECT_EQ(readError(), 14);
    // 63 blocks are 32256 characters and still fit; the 64th brings 32768, so the error may not
    // come before that block.
    EXPECT_GT(sent, 32767u);
}

TEST_F(ScannerPortTest, CloseLosesUnreadCharactersAndReopenStartsEmpty) {
    openPort();
    // The read sees the end of the quoted field only by taking the C after it. Close has to drop
    // that pushed-back C as well as the queue, or the read after the reopen would not give GH.
    line.feed("\"AB\"CD\rEF\r");
    EXPECT_EQ(port.readScannerField(1), "AB");  // C pushed back, D and the rest queued
    port.closeScanner(1);
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(line.isOpen());
    openPort();
    line.feed("GH\r");
    EXPECT_EQ(port.readScannerField(1), "GH");
}

TEST_F(ScannerPortTest, CloseOfAFileNumberNotOpenIsIgnored) {
    port.closeScanner(1);
    EXPECT_EQ(line.closes(), 0);
    openPort();
    // The port is open as file 1, so a close of file 2 must not reach the line. Of the four closes
    // in this test only the third does.
    port.closeScanner(2);
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(line.closes(), 0);
    port.closeScanner(1);
    port.closeScanner(1);
    EXPECT_EQ(line.closes(), 1);
}

TEST_F(ScannerPortTest, ReadOfAPortNotOpenIsAMisuse) {
    // Two misuses share the number 5: reading before any open, and reading with a file number
    // other than the open one.
    EXPECT_EQ(readError(), 5);
    openPort();
    EXPECT_EQ(fatalErrorOf([&](std::source_location site) { port.readScannerField(2, site); }), 5);
}

// Uses no fixture, because the port has to be destroyed in an inner scope while the line is still
// there to be asked.
TEST(ScannerPortLifetime, TheDestructorClosesAnOpenLine) {
    FakeSerialLine line;
    FakeSignalService signalService;
    RecordingBeforeWait beforeWait;
    {
        ScannerPort port(line, signalService, beforeWait);
        port.openScanner(kScannerText, 1);
    }
    EXPECT_FALSE(line.isOpen());
    EXPECT_EQ(line.closes(), 1);
}

TEST_F(ScannerPortTest, TheScreenIsBroughtUpToDateOnceBeforeEachWait) {
    openPort();
    line.feed("AB\r");
    EXPECT_EQ(port.readScannerField(1), "AB");
    EXPECT_EQ(beforeWait.calls, 0);  // no wait: the field was there

    // Each character of "CCC..." needs a wait; the last wait's action ends the field.
    int waits = 0;
    // Waits 1 and 2 feed a C each and wait 3 feeds the CR, giving "CC" after three calls.
    beforeWait.action = [&] { line.feed(++waits < 3 ? "C" : "\r"); };
    EXPECT_EQ(port.readScannerField(1), "CC");
    EXPECT_EQ(beforeWait.calls, 3);
}

TEST_F(ScannerPortTest, ASignalWhileWaitingIsServedAndTheWaitGoesOn) {
    openPort();
    // The field arrives only by serving the signal, so reading AB proves that the port served it
    // and then carried on with the same read.
    signalService.onServe([&] { line.feed("AB\r"); });
    beforeWait.action = [&] {
        signalService.setPending();
        line.wake();
    };
    EXPECT_EQ(port.readScannerField(1), "AB");
    EXPECT_EQ(signalService.served(), 1);
}

TEST_F(ScannerPortTest, ATerminationSignalEndsTheWaitAndLeavesThePortToBeClosed) {
    openPort();
    // The exit status is 128 plus the signal number: 128 + 15 = 143. The exception passes through
    // the read without closing the port, which is left to whoever catches it.
    signalService.onServe([] { throw TerminationRequest{15, 143}; });
    beforeWait.action = [&] {
        signalService.setPending();
        line.wake();
    };
    EXPECT_THROW(port.readScannerField(1), TerminationRequest);
    EXPECT_TRUE(port.isOpen());
    port.closeScanner(1);
    EXPECT_FALSE(line.isOpen());
}

TEST_F(ScannerPortTest, AReadBlocksUntilTheReceiverThreadDeliversTheField) {
    openPort();
    auto reader = std::async(std::launch::async, [&] { return port.readScannerField(1); });
    // The feed may come before or after the reader blocks; the read has to succeed in either
    // order.
    std::thread receiver([&] { line.feed("SCAN123\r"); });
    receiver.join();
    const bool done = reader.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // A future from std::async waits for its task when destroyed, so a reader still blocked would
    // hang the test at the assertion below.
    if (!done) line.hangUp();  // let the reader go so that the test ends
    ASSERT_TRUE(done);
    EXPECT_EQ(reader.get(), "SCAN123");
}

}  // namespace
}  // namespace kelvane
