/*
 * Runs the whole program against a rig of fakes: keys are queued first, run() plays them through
 * the menu and its modes, and the outcome, screen cells, printer bytes and counters are checked
 * afterwards. What shows only midway is copied by callbacks that the fakes invoke during the run.
 * Those on keyboard reads mostly pick their moment by the number of keys still queued, so adding
 * or removing a keystroke in a test also shifts the remaining() value it compares with. Tests that
 * loop over cases build a new rig for each case, so counts and screens start afresh.
 */
#include "app/program_flow.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fakes/app_rig.h"

namespace kelvane {
namespace {

using Way = AppRig::Outcome::Way;

// One label whose data is short enough that the port adds no line end of its own.
std::string labelBytes(const std::string& data) {
    // The literals are split before B, A and E because a hex escape takes every hex digit that
    // follows it: "\x1bB" would be one escape with the value 0x1bB and not ESC followed by B. Q,
    // M, S and P are no hex digits and can stay joined.
    return "\x1bQ066\x1bM02\x1b?3\x1bS2\x1b"
           "B\x1b"
           "A13\x1b{" +
           data +
           "}\r\n\x1b"
           "E\x1bP01";
}

class ProgramFlow : public ::testing::Test {
  protected:
    // A fixed time makes the menu's date and time comparable as text. The last value, 49, does not
    // appear in the displayed 09:05:07. Rigs built inside a test do not get this setting.
    void SetUp() override { rig.clock.set(LocalTime{1999, 3, 5, 9, 5, 7, 49}); }
    AppRig rig;
};

TEST_F(ProgramFlow, TitleThenMenuThenOptionFourEndsWithTheMenuShown) {
    std::optional<ScreenImage> title;
    // The title is on the screen only until the menu replaces it, so it is copied during the first
    // pause; the test on `title` keeps a later pause from overwriting the copy.
    rig.clock.onPause = [&](std::chrono::milliseconds) {
        if (!title) title = rig.screen.image();
    };
    rig.keyboard.typeLater("4\r");
    const auto outcome = rig.run();

    ASSERT_TRUE(title);
    // The title has this text at column 28, while the menu below has the same text at column 29.
    EXPECT_EQ(cellsText(*title, 8, 28, 19), "||||| Kelvane |||||");
    EXPECT_EQ(cellsText(*title, 10, 28, 19), "    Version 1.1    ");
    EXPECT_EQ(rig.clock.pauses().front(), std::chrono::milliseconds(50));

    EXPECT_EQ(outcome.way, Way::Normal);
    EXPECT_EQ(outcome.exitStatus, 0);
    // The date fills columns 1 to 10 and the time columns 73 to 80: 10 + 62 + 8 makes the full row
    // of 80.
    EXPECT_EQ(rig.textAt(1, 1, 80), "03-05-1999" + std::string(62, ' ') + "09:05:07");
    EXPECT_EQ(rig.textAt(2, 29, 19), "||||| Kelvane |||||");
    EXPECT_EQ(rig.textAt(3, 29, 19), "    Version 1.1    ");
    EXPECT_EQ(rig.textAt(9, 30, 13), "    Main Menu");
    EXPECT_EQ(rig.textAt(10, 30, 13), "    ---------");
    EXPECT_EQ(rig.textAt(12, 23, 31), "1  Print Barcodes Using Scanner");
    EXPECT_EQ(rig.textAt(13, 23, 32), "2  Print Barcodes Using Keyboard");
    EXPECT_EQ(rig.textAt(14, 23, 15), "3  Exit Program");
    EXPECT_EQ(rig.textAt(18, 25, 30), "Please Select Desired Option 4");
    // No closing screen, nothing sent to a device.
    EXPECT_EQ(rig.clock.pauses().size(), 1u);
    EXPECT_EQ(rig.printerDevice.opens(), 0);
    EXPECT_EQ(rig.display.bellCount(), 0);
}

TEST_F(ProgramFlow, OptionThreeShowsTheClosingScreenAndPauses) {
    rig.keyboard.typeLater("3\r");
    const auto outcome = rig.run();
    EXPECT_EQ(outcome.way, Way::Normal);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(rig.textAt(8, 29, 19), "Thank You For Using");
    EXPECT_EQ(rig.textAt(10, 29, 19), "||||| Kelvane |||||");
    EXPECT_EQ(rig.textAt(12, 29, 15), "    Version 1.1");
    // One pause for the title and a second for the closing screen; leaving by option 4 makes only
    // the first.
    EXPECT_EQ(rig.clock.pauses().size(), 2u);
}

TEST_F(ProgramFlow, OutOfRangeBeepsFourTimesAndAsksAgainAtColumn52) {
    // The range check sees the number as typed: 4.01 is refused because it is above 4, not rounded
    // down to it. An empty entry is refused in the same way as 0.
    for (const char* entry : {"5", "0", "-1", "4.01", ""}) {
        AppRig local;
        std::optional<ScreenImage> atRetry;
        int bellsBeforeRetry = -1;
        local.keyboard.typeLater(std::string(entry) + "\r");
        local.keyboard.typeLater(Key::character('4'));
        local.keyboard.typeLater(Key::character('\r'));
        const auto outcome = [&] {
            local.keyboard.onRead = [&] {
                // Two keys left means that the refused entry and its Enter are gone and the '4'
                // has not been taken yet, so the copy shows the screen exactly as it asks again.
                if (!atRetry && local.keyboard.remaining() == 2) {
                    atRetry = local.screen.image();
                    bellsBeforeRetry = local.display.bellCount();
                }
            };
            return local.run();
        }();
        SCOPED_TRACE(entry);
        EXPECT_EQ(outcome.way, Way::Normal);
        ASSERT_TRUE(atRetry);
        EXPECT_EQ(bellsBeforeRetry, 4);
        EXPECT_EQ(cellsText(*atRetry, 20, 23, 36), "Oprtion Out of Range, Please Reenter");
        EXPECT_EQ(cellsText(*atRetry, 18, 25, 27), "Please Select Desired Optio");
        // The prompt starts at column 25 and is 29 characters long with its final blank, so the
        // first entry began at column 54. Asking again at column 52 wipes the "n", the blank and
        // the first typed character, which is why only "Optio" is left above.
        EXPECT_EQ(cellsText(*atRetry, 18, 52, 3), "   ");
        EXPECT_EQ(atRetry->cursorRow, 18);
        EXPECT_EQ(atRetry->cursorColumn, 52);
        // The good entry went in at column 52 and the message was blanked.
        EXPECT_EQ(local.textAt(18, 52, 1), "4");
        EXPECT_EQ(local.textAt(20, 23, 36), std::string(36, ' '));
    }
}

TEST_F(ProgramFlow, AnEntryThatIsNotANumberIsAskedForAgainWithoutABell) {
    rig.keyboard.typeLater("abc\r");
    rig.keyboard.typeLater("4\r");
    rig.run();
    // The first prompt stood on row 18. After a non-number the message comes at the left edge of
    // row 20 and the prompt is repeated below it at column 1, not at its place in the menu.
    EXPECT_EQ(rig.textAt(20, 1, 15), "Redo from start");
    EXPECT_EQ(rig.textAt(21, 1, 30), "Please Select Desired Option 4");
    EXPECT_EQ(rig.display.bellCount(), 0);
}

TEST_F(ProgramFlow, AFractionInRangeRedrawsTheMenuWithAFreshTime) {
    rig.keyboard.typeLater("2.5\r");
    rig.keyboard.onRead = [&] {
        // Six keys are queued in all. With three left, "2.5" has been taken but its Enter has not,
        // so the clock moves on after the first menu was drawn and before the second one reads it.
        if (rig.keyboard.remaining() == 3) rig.clock.set(LocalTime{1999, 3, 5, 9, 6, 0, 0});
    };
    rig.keyboard.typeLater("4\r");
    rig.run();
    EXPECT_EQ(rig.textAt(1, 73, 8), "09:06:00");
    EXPECT_EQ(rig.textAt(18, 25, 30), "Please Select Desired Option 4");
}

TEST_F(ProgramFlow, KeyboardModeSendsOneLabelPerEntryTypedOverOnRow14) {
    std::optional<ScreenImage> secondPrompt;
    rig.keyboard.typeLater("2\r");
    rig.keyboard.typeLater("2\r");
    rig.keyboard.typeLater("ABCDEF\r");
    rig.keyboard.typeLater("XY\r");
    rig.keyboard.typeLater("4\r");
    rig.keyboard.onRead = [&] {
        // Five keys left are "XY", its Enter, "4" and its Enter: the program is about to read the
        // second entry.
        if (!secondPrompt && rig.keyboard.remaining() == 5) secondPrompt = rig.screen.image();
    };
    const auto outcome = rig.run();
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(rig.printerDevice.bytes(), labelBytes("ABCDEF") + labelBytes("XY"));
    ASSERT_TRUE(secondPrompt);
    EXPECT_EQ(cellsText(*secondPrompt, 9, 32, 14), "Keyboard Entry");
    EXPECT_EQ(cellsText(*secondPrompt, 12, 26, 29), "How Many Barcodes To Print?  ");
    // The second prompt is written over the first without clearing the row, so the previous entry
    // is still visible behind it.
    EXPECT_EQ(cellsText(*secondPrompt, 14, 26, 24), "Please Enter Data ABCDEF");
    EXPECT_EQ(secondPrompt->cursorRow, 14);
    // The prompt is 18 characters long from column 26, which puts the cursor at 26 + 18 = 44, on
    // the A of the old entry.
    EXPECT_EQ(secondPrompt->cursorColumn, 44);
}

TEST_F(ProgramFlow, KeyboardModeCountsTakeTheLoopRule) {
    const struct {
        const char* count;
        // Zero and negative counts ask for no data at all, and a fraction is not rounded up: 2.5
        // gives two entries.
        int entries;
    } cases[] = {{"0", 0}, {"-3", 0}, {"2.5", 2}, {"1", 1}};
    for (const auto& c : cases) {
        AppRig local;
        local.keyboard.typeLater("2\r");
        local.keyboard.typeLater(std::string(c.count) + "\r");
        for (int i = 0; i < c.entries; ++i) local.keyboard.typeLater("Q\r");
        local.keyboard.typeLater("4\r");
        const auto outcome = local.run();
        SCOPED_TRACE(c.count);
        EXPECT_EQ(outcome.way, Way::Normal);
        std::string expected;
        for (int i = 0; i < c.entries; ++i) expected += labelBytes("Q");
        EXPECT_EQ(local.printerDevice.bytes(), expected);
        // Shows that the mode asked for just the expected number of entries. One request too many
        // would have taken the "4" meant for the menu as label data.
        EXPECT_EQ(local.keyboard.remaining(), 0u);
    }
}

TEST_F(ProgramFlow, KeyboardModeRejectsACommaOutsideQuotesAndSendsNothingForIt) {
    rig.keyboard.typeLater("2\r");
    rig.keyboard.typeLater("1\r");
    rig.keyboard.typeLater("AB,CD\r");
    // The count was 1, so this entry is accepted only because the refused one did not use up the
    // count. The quotes let the comma in and are not printed.
    rig.keyboard.typeLater("\"AB,CD\"\r");
    rig.keyboard.typeLater("4\r");
    rig.run();
    EXPECT_EQ(rig.printerDevice.bytes(), labelBytes("AB,CD"));
}

TEST_F(ProgramFlow, ScannerModeMakesALabelPerFieldAndReportsEach) {
    rig.keyboard.typeLater("1\r");
    rig.keyboard.typeLater("2\r");
    rig.keyboard.typeLater("4\r");
    bool fed = false;
    std::optional<ScreenImage> countPrompt;
    rig.keyboard.onRead = [&] {
        // An open line during a keyboard read means that the count is being asked, since the port
        // is opened before that prompt. `fed` makes the scan arrive once, although the condition
        // holds again for the following keys.
        if (!fed && rig.serialLine.isOpen()) {
            countPrompt = rig.screen.image();
            rig.serialLine.feed("AB,CD\r");
            fed = true;
        }
    };
    const auto outcome = rig.run();
    EXPECT_EQ(outcome.exitStatus, 0);
    ASSERT_TRUE(countPrompt);
    EXPECT_EQ(cellsText(*countPrompt, 9, 32, 13), "Scanner Input");
    EXPECT_EQ(cellsText(*countPrompt, 12, 25, 28), "How Many Barcodes to Scan ? ");
    EXPECT_EQ(countPrompt->cursorColumn, 53);
    // The count of 2 is met by one scan holding two fields: fields are counted, not scans.
    EXPECT_EQ(rig.printerDevice.bytes(), labelBytes("AB") + labelBytes("CD"));
    EXPECT_EQ(rig.serialLine.opens(), 1);
    EXPECT_EQ(rig.serialLine.closes(), 1);
}

TEST_F(ProgramFlow, ScannerModeScreenShowsTheCounterAndTheReport) {
    rig.keyboard.typeLater("1\r");
    rig.keyboard.typeLater("2\r");
    rig.keyboard.typeLater("4\r");
    std::optional<ScreenImage> atClose;
    // The menu replaces the scanner screen after the port is closed, so the closing is the last
    // moment at which the report can be copied.
    rig.serialLine.onClose = [&] { atClose = rig.screen.image(); };
    bool fed = false;
    rig.keyboard.onRead = [&] {
        if (!fed && rig.serialLine.isOpen()) {
            rig.serialLine.feed("LONGERFIELD\rAB\r");
            fed = true;
        }
    };
    rig.run();
    ASSERT_TRUE(atClose);
    // The report is written over the older one: the longer tail stays visible.
    const std::string older = "Barcode LONGERFIELD Has Been Printed";
    const std::string newer = "Barcode AB Has Been Printed";
    // The new report has 27 characters and the old one 36, so the last nine cells still hold "n
    // Printed" from "Been Printed".
    EXPECT_EQ(cellsText(*atClose, 16, 21, 36), newer + older.substr(newer.size()));
    EXPECT_EQ(cellsText(*atClose, 14, 30, 18), "Scan Converter  2 ");
}

TEST_F(ProgramFlow, ScannerModeOpenFailureIsReportedOnAnEmptyScreen) {
    rig.serialLine.failOpens("No such file or directory");
    rig.keyboard.typeLater("1\r");
    rig.keyboard.typeLater(Key::character(' '));  // the key that ends the wait
    const auto outcome = rig.run();
    EXPECT_EQ(outcome.way, Way::Fatal);
    // The exit status of a fatal end is the error number itself, here 68 for a device that cannot
    // be opened.
    EXPECT_EQ(outcome.exitStatus, 68);
    EXPECT_EQ(rig.textAt(2, 1, 18), "Device unavailable");
    EXPECT_EQ(rig.textAt(1, 1, 80), std::string(80, ' '));
}

TEST_F(ProgramFlow, ScannerModeWithACountOfZeroOpensAndClosesThePort) {
    rig.keyboard.typeLater("1\r");
    rig.keyboard.typeLater("0\r");
    rig.keyboard.typeLater("4\r");
    rig.run();
    EXPECT_EQ(rig.serialLine.opens(), 1);
    EXPECT_EQ(rig.serialLine.closes(), 1);
    EXPECT_TRUE(rig.printerDevice.bytes().empty());
}

TEST_F(ProgramFlow, APrinterFailureInTheFirstLabelIsReportedFromTheCursor) {
    // Positions count from 0: bytes 0, 1 and 2 get through and the fourth one fails, which leaves
    // just ESC, Q and 0 at the printer.
    rig.printerDevice.failWriteAt(3, PrinterCondition::OutOfPaper);
    rig.keyboard.typeLater("2\r");
    rig.keyboard.typeLater("1\r");
    rig.keyboard.typeLater("AB\r");
    rig.keyboard.typeLater(Key::character('x'));
    const auto outcome = rig.run();
    EXPECT_EQ(outcome.way, Way::Fatal);
    EXPECT_EQ(outcome.exitStatus, 27);
    EXPECT_EQ(rig.printerDevice.bytes(), "\x1bQ0");
    // The entry's line end left the cursor at row 15; CR LF goes on to row 16.
    EXPECT_EQ(rig.textAt(16, 1, 12), "Out of paper");
    ASSERT_TRUE(outcome.fatal);
    // The error text takes columns 1 to 12, so the rest begins at 13. Of the 40 cells compared, 31
    // are the fixed words, which requires the location text to be nine characters long.
    EXPECT_EQ(rig.textAt(16, 13, 40),
              " in module KELVANE1 at address " + outcome.fatal->location.text());
}

// The mode's mark is made at the menu choice, before the count is asked, and
// taken back only when the menu shows again: a mode that ends the program
// keeps it up to the end.
TEST_F(ProgramFlow, TheModeIsMarkedFromTheChoiceUntilTheMenuShowsAgain) {
    std::optional<std::vector<std::string>> atCountPrompt;
    std::optional<std::vector<std::string>> atNextMenu;
    rig.keyboard.typeLater("2\r");
    rig.keyboard.typeLater("1\r");
    rig.keyboard.typeLater("AB\r");
    rig.keyboard.typeLater("5\r");
    rig.keyboard.typeLater("4\r");
    rig.keyboard.onRead = [&] {
        // Eleven keys are queued. Nine left is just before the count is typed, and four left is
        // just before the "5" at the menu that has come back. The marks are copied because the
        // list grows later.
        if (!atCountPrompt && rig.keyboard.remaining() == 9) atCountPrompt = rig.modeMarker.marks;
        if (!atNextMenu && rig.keyboard.remaining() == 4) atNextMenu = rig.modeMarker.marks;
    };
    EXPECT_EQ(rig.run().exitStatus, 0);
    // An optional that was never filled compares unequal to a vector, so a missed moment fails
    // here without being dereferenced.
    EXPECT_EQ(atCountPrompt, (std::vector<std::string>{"entered"}));
    EXPECT_EQ(atNextMenu, (std::vector<std::string>{"entered", "left"}));
    // An option out of range and the end at the menu mark nothing.
    EXPECT_EQ(rig.modeMarker.marks, (std::vector<std::string>{"entered", "left"}));

    AppRig failing;
    // The failure can be set up front because the scanner mode with a count of 0 prints nothing;
    // it strikes only in the keyboard mode that follows, whose "left" mark is therefore missing.
    failing.printerDevice.failWriteAt(3, PrinterCondition::OutOfPaper);
    failing.keyboard.typeLater("1\r");
    failing.keyboard.typeLater("0\r");
    failing.keyboard.typeLater("2\r");
    failing.keyboard.typeLater("1\r");
    failing.keyboard.typeLater("AB\r");
    failing.keyboard.typeLater(Key::character('x'));
    EXPECT_EQ(failing.run().way, Way::Fatal);
    EXPECT_EQ(failing.modeMarker.marks, (std::vector<std::string>{"entered", "left", "entered"}));
}

}  // namespace
}  // namespace kelvane
