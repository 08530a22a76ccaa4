// What the application tells the event log: the modes, each label sent, and
// where a mode stood when the program ended inside it.

#include "app/mode_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/app_rig.h"

namespace kelvane {
namespace {

using Lines = std::vector<std::string>;

// The bytes of one label with a short data text.
constexpr std::size_t kLabelFrameBytes = 32;

// The count is logged as typed, so 2.5 stands in both the first and the last entry, and the last
// one adds the number of labels sent. Two labels fit, as a third would pass 2.5. The byte 0x82
// reaches the log unchanged, and a mode that ended normally leaves no progress behind.
TEST(ModeLog, KeyboardModeTellsItsCountEachLabelAndItsEnd) {
    AppRig rig;
    rig.keyboard.typeLater("2\r");
    rig.keyboard.typeLater("2.5\r");
    rig.keyboard.typeLater("AB\r");
    rig.keyboard.typeLater("\x82x\r");
    rig.keyboard.typeLater("4\r");
    const auto outcome = rig.run();
    ASSERT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(rig.log.lines, (Lines{"modeBegan keyboard 2.5", "labelSent keyboard 1 AB",
                                    "labelSent keyboard 2 \x82x", "modeEnded keyboard 2.5 2"}));
    EXPECT_FALSE(rig.modeLog.progress());
}

// One feed carries two fields, each closed by a carriage return, and each becomes a label of its
// own. The second mode has a count of 0, so its end follows its beginning with no label between
// them.
TEST(ModeLog, ScannerModeTellsEachFieldAsItsLabel) {
    AppRig rig;
    rig.keyboard.typeLater("1\r");
    rig.keyboard.typeLater("2\r");
    rig.keyboard.typeLater("1\r");
    rig.keyboard.typeLater("0\r");
    rig.keyboard.typeLater("4\r");
    bool fed = false;
    rig.keyboard.onRead = [&] {
        // The bytes go in at the first keyboard read that finds the line open. The flag keeps
        // later reads, such as those for the second mode, from feeding them again.
        if (!fed && rig.serialLine.isOpen()) {
            rig.serialLine.feed("AB\rCD\r");
            fed = true;
        }
    };
    rig.run();
    EXPECT_EQ(rig.log.lines,
              (Lines{"modeBegan scanner 2", "labelSent scanner 1 AB", "labelSent scanner 2 CD",
                     "modeEnded scanner 2 2", "modeBegan scanner 0", "modeEnded scanner 0 0"}));
}

// The first label takes 32 + 2 = 34 bytes, so a failure at 44 falls 10 bytes into the second. The
// log then has an entry for AB alone, with none for CD or for the end of the mode. What was under
// way stays in the progress instead: 1 label sent, label 2 in hand, and its data CD, which had
// been typed in full.
TEST(ModeLog, APrinterFailureLeavesTheLabelInProgressWithItsDataAndTheReason) {
    AppRig rig;
    // A byte in the middle of the second label.
    rig.printerDevice.failWriteAt(kLabelFrameBytes + 2 + 10, PrinterCondition::OutOfPaper);
    rig.keyboard.typeLater("2\r");
    rig.keyboard.typeLater("3\r");
    rig.keyboard.typeLater("AB\r");
    rig.keyboard.typeLater("CD\r");
    rig.keyboard.typeLater(Key::character(' '));
    const auto outcome = rig.run();
    ASSERT_EQ(outcome.exitStatus, 27);
    ASSERT_TRUE(outcome.fatal);
    EXPECT_EQ(outcome.fatal->device, FailedDevice::Printer);
    EXPECT_EQ(outcome.fatal->reason, "failed by the test");
    EXPECT_EQ(rig.log.lines, (Lines{"modeBegan keyboard 3", "labelSent keyboard 1 AB"}));
    const auto& progress = rig.modeLog.progress();
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->mode, LabelMode::Keyboard);
    EXPECT_EQ(progress->count, "3");
    EXPECT_EQ(progress->labelsSent, 1u);
    EXPECT_EQ(progress->label, 2u);
    EXPECT_EQ(progress->data, "CD");
}

// A printer that keeps labels as jobs: each label's entry names its job, and
// the mode waits for the jobs before it ends, in either mode.
TEST(ModeLog, EachLabelNamesItsJobAndTheModeWaitsForTheJobs) {
    AppRig rig;
    rig.printerDevice.keepJobs();
    rig.keyboard.typeLater("2\r");
    rig.keyboard.typeLater("2\r");
    rig.keyboard.typeLater("AB\r");
    rig.keyboard.typeLater("CD\r");
    rig.keyboard.typeLater("4\r");
    ASSERT_EQ(rig.run().exitStatus, 0);
    EXPECT_EQ(rig.log.lines, (Lines{"modeBegan keyboard 2", "labelSent keyboard 1 AB job 1",
                                    "labelSent keyboard 2 CD job 2", "modeEnded keyboard 2 2"}));
    // One finish covers both labels: the wait comes once for the mode, not once for each label.
    EXPECT_EQ(rig.printerDevice.finishes(), 1);
}

// The last label's job fails after it was handed over: the mode ends with the
// printer's report instead of its end, and the log keeps every label sent.
TEST(ModeLog, TheLastLabelsFailedJobEndsTheModeWithTheReport) {
    AppRig rig;
    rig.printerDevice.keepJobs();
    rig.printerDevice.failFinishWith(PrinterCondition::OtherFailure);
    rig.keyboard.typeLater("2\r");
    rig.keyboard.typeLater("1\r");
    rig.keyboard.typeLater("AB\r");
    rig.keyboard.typeLater(Key::character(' '));
    const auto outcome = rig.run();
    ASSERT_EQ(outcome.exitStatus, 57);
    ASSERT_TRUE(outcome.fatal);
    EXPECT_EQ(outcome.fatal->device, FailedDevice::Printer);
    EXPECT_EQ(outcome.fatal->reason, "job failed by the test");
    EXPECT_EQ(rig.log.lines, (Lines{"modeBegan keyboard 1", "labelSent keyboard 1 AB job 1"}));
    // The label was counted when it was handed over, and its failed job does not take it back. The
    // progress remains because the mode never reached its end.
    ASSERT_TRUE(rig.modeLog.progress());
    EXPECT_EQ(rig.modeLog.progress()->labelsSent, 1u);
}

// A mode that printed nothing has no jobs to wait for.
TEST(ModeLog, AModeWithoutLabelsWaitsForNothing) {
    AppRig rig;
    // This failure must stay unmet: with a count of 0 no label goes out, so the run still exits
    // with 0 and no finish is counted.
    rig.printerDevice.failFinishWith(PrinterCondition::OtherFailure);
    rig.keyboard.typeLater("2\r");
    rig.keyboard.typeLater("0\r");
    rig.keyboard.typeLater("4\r");
    ASSERT_EQ(rig.run().exitStatus, 0);
    EXPECT_EQ(rig.printerDevice.finishes(), 0);
}

// AB has its carriage return before the line hangs up, so it is still printed and counted. The
// mode is then waiting for label 2 of 5, which is why the progress names that label but holds no
// data for it.
TEST(ModeLog, AScannerThatGoesAwayLeavesTheLabelInProgressWithoutData) {
    AppRig rig;
    rig.keyboard.typeLater("1\r");
    rig.keyboard.typeLater("5\r");
    rig.keyboard.typeLater(Key::character(' '));
    bool fed = false;
    rig.keyboard.onRead = [&] {
        if (!fed && rig.serialLine.isOpen()) {
            rig.serialLine.feed("AB\r");
            rig.serialLine.hangUp();
            fed = true;
        }
    };
    const auto outcome = rig.run();
    ASSERT_EQ(outcome.exitStatus, 57);
    EXPECT_EQ(outcome.fatal->device, FailedDevice::Scanner);
    EXPECT_FALSE(outcome.fatal->reason.empty());
    const auto& progress = rig.modeLog.progress();
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->labelsSent, 1u);
    EXPECT_EQ(progress->label, 2u);
    EXPECT_FALSE(progress->data);
}

// No count is typed here, because choosing the scanner mode is enough to reach the failed open.
// The mode has not begun at that point, so the log stays empty and there is no progress, and the
// line's own text arrives unchanged as the reason.
TEST(ModeLog, AScannerThatCannotBeOpenedCarriesTheLinesReasonOutsideAMode) {
    AppRig rig;
    rig.serialLine.failOpens("/dev/ttyS9: No such file or directory");
    rig.keyboard.typeLater("1\r");
    rig.keyboard.typeLater(Key::character(' '));
    const auto outcome = rig.run();
    ASSERT_EQ(outcome.exitStatus, 68);
    EXPECT_EQ(outcome.fatal->device, FailedDevice::Scanner);
    EXPECT_EQ(outcome.fatal->reason, "/dev/ttyS9: No such file or directory");
    EXPECT_TRUE(rig.log.lines.empty());
    EXPECT_FALSE(rig.modeLog.progress());
}

TEST(ModeLog, TheBreakWhileTypingLeavesTheLabelInProgress) {
    AppRig rig;
    rig.keyboard.typeLater("2\r");
    rig.keyboard.typeLater("4\r");
    rig.keyboard.typeLater("AB\r");
    rig.keyboard.typeLater("C");
    // Character 3 is what Ctrl+C sends. The C before it has no carriage return, so label 2 is in
    // progress without data: text typed in part is not recorded. The exit status 130 follows the
    // shell convention of 128 plus the number of SIGINT, 2.
    rig.keyboard.typeLater(Key::character(3));
    rig.keyboard.typeLater(Key::character(' '));
    const auto outcome = rig.run();
    ASSERT_EQ(outcome.exitStatus, 130);
    const auto& progress = rig.modeLog.progress();
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->labelsSent, 1u);
    EXPECT_EQ(progress->label, 2u);
    EXPECT_FALSE(progress->data);
}

}  // namespace
}  // namespace kelvane
