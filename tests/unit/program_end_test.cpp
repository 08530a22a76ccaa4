/*
 * Checks how the program ends: after a fatal error, a break, a signal or normally. Each test sets
 * up an AppRig of fakes, calls one method of rig.end and then looks at the screen, the keyboard,
 * the clock and the devices. The flag given to AppRig says whether the console is interactive,
 * which decides if the end waits for a key. Hooks on the keyboard capture the state at the moment
 * of that wait, since the order of steps cannot be seen afterwards.
 */
#include "devices/program_end.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "fakes/app_rig.h"

namespace kelvane {
namespace {

// The fixed location appears in the report as 1A2B:00C4, each half padded to four hex digits.
FatalError errorAt(int number) { return FatalError{number, ErrorLocation{0x1A2B, 0x00C4}}; }

TEST(ProgramEnd, AFatalErrorIsReportedFromTheCursorThenWaitsForAKey) {
    AppRig rig(true);
    rig.screen.clearScreen();
    rig.screen.moveCursor(5, 10);
    rig.screen.writeText("before", false);
    bool lineShownAtWait = false;
    rig.keyboard.typeLater(Key::character('q'));
    // Runs when the key is read, which proves that the line was on the screen by then and not
    // written later.
    rig.keyboard.onRead = [&] {
        lineShownAtWait = rig.textAt(8, 1, 31) == "Hit any key to return to system";
    };

    const int status = rig.end.reportFatal(errorAt(24));

    EXPECT_EQ(status, 24);
    // The text leaves the cursor on row 5. CR LF takes the message to row 6, row 7 stays blank,
    // the key line is on row 8, and the last CR LF ends on row 9.
    EXPECT_EQ(rig.textAt(5, 10, 6), "before");
    EXPECT_EQ(rig.textAt(6, 1, 54), "Device timeout in module KELVANE1 at address 1A2B:00C4");
    EXPECT_TRUE(lineShownAtWait);
    // The key typed ahead before the pause is discarded, the pause is real.
    EXPECT_EQ(rig.keyboard.discardCount(), 1);
    ASSERT_EQ(rig.clock.pauses().size(), 1u);
    EXPECT_EQ(rig.clock.pauses()[0], ProgramEnd::kKeyWaitPause);
    EXPECT_EQ(rig.keyboard.remaining(), 0u);
    // The key is not echoed; CR LF follows it.
    EXPECT_EQ(rig.screen.row(), 9);
    EXPECT_EQ(rig.screen.column(), 1);
    EXPECT_FALSE(rig.screen.image().cursorVisible);
}

TEST(ProgramEnd, WithoutAnInteractiveConsoleThereIsNoKeyWait) {
    AppRig rig(false);
    rig.screen.clearScreen();
    const int status = rig.end.reportFatal(errorAt(62));
    EXPECT_EQ(status, 62);
    EXPECT_EQ(rig.textAt(2, 1, 22), "Input past end of file");
    // Row 3 is checked as blank along with the key count: no part of the key line may appear.
    EXPECT_EQ(rig.textAt(3, 1, 31), std::string(31, ' '));
    EXPECT_TRUE(rig.clock.pauses().empty());
    EXPECT_EQ(rig.keyboard.readCount(), 0);
}

TEST(ProgramEnd, ANumberWithoutAMessageIsUnprintable) {
    AppRig rig(false);
    rig.screen.clearScreen();
    rig.end.reportFatal(errorAt(99));
    EXPECT_EQ(rig.textAt(2, 1, 17), "Unprintable error");
}

TEST(ProgramEnd, TheReportScrollsTheWholeScreenAtTheBottom) {
    AppRig rig(false);
    rig.screen.clearScreen();
    rig.screen.moveCursor(25, 1);
    rig.screen.writeText("bottom", false);
    rig.end.reportFatal(errorAt(68));
    // CR LF on row 25 scrolls all 25 rows; the message and its CR LF scroll once more.
    EXPECT_EQ(rig.textAt(23, 1, 6), "bottom");
    EXPECT_EQ(rig.textAt(24, 1, 18), "Device unavailable");
    EXPECT_EQ(rig.screen.row(), 25);
}

TEST(ProgramEnd, BreakDiscardsTypeAheadAndWritesBreakAtTheCursor) {
    AppRig rig(true);
    rig.screen.clearScreen();
    rig.screen.moveCursor(18, 56);
    rig.keyboard.typeLater(Key::character(' '));
    const int status = rig.end.reportBreak();
    EXPECT_EQ(status, 130);
    // Unlike an error message, this starts at the cursor with no CR LF before it.
    EXPECT_EQ(rig.textAt(18, 56, 7), "*Break*");
    EXPECT_EQ(rig.textAt(19, 1, 31), "Hit any key to return to system");
    // One discard is for the break itself, the other comes before the key wait, as after a fatal
    // error. The key from typeLater outlasts both.
    EXPECT_EQ(rig.keyboard.discardCount(), 2);
}

TEST(ProgramEnd, TheNormalEndWritesNothingAndClosesTheDevices) {
    AppRig rig(true);
    rig.screen.clearScreen();
    // Printing and opening the scanner come first because a device that was never opened would
    // have no close to count.
    rig.printer.printItems({"x"}, false);
    rig.scanner.openScanner("COM1:2400, N, 8, 1, RS, CS, DS, CD", 1);
    const ScreenImage before = rig.screen.image();
    EXPECT_EQ(rig.end.endProgram(), 0);
    EXPECT_EQ(rig.screen.image().cells, before.cells);
    EXPECT_EQ(rig.printerDevice.closes(), 1);
    EXPECT_EQ(rig.printerDevice.bytes(), "x");
    EXPECT_EQ(rig.serialLine.closes(), 1);
    EXPECT_EQ(rig.keyboard.readCount(), 0);
}

TEST(ProgramEnd, TheSerialPortIsClosedBeforeTheKeyWait) {
    AppRig rig(true);
    rig.screen.clearScreen();
    rig.scanner.openScanner("COM1:2400, N, 8, 1, RS, CS, DS, CD", 1);
    // Starts at -1 so that a key wait that never happened differs from one that came before the
    // close, which would give 0.
    int closesAtWait = -1;
    rig.keyboard.typeLater(Key::character(' '));
    rig.keyboard.onRead = [&] { closesAtWait = rig.serialLine.closes(); };
    rig.end.reportFatal(errorAt(57));
    EXPECT_EQ(closesAtWait, 1);
}

TEST(ProgramEnd, ASignalEndsWithoutAReportOrKeyWait) {
    AppRig rig(true);
    rig.screen.clearScreen();
    // The picture taken before the call must match afterwards, so a report anywhere on the screen
    // would fail.
    const ScreenImage before = rig.screen.image();
    EXPECT_EQ(rig.end.endOnSignal(143), 143);
    EXPECT_EQ(rig.screen.image().cells, before.cells);
    EXPECT_EQ(rig.keyboard.readCount(), 0);
}

}  // namespace
}  // namespace kelvane
