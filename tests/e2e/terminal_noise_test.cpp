// Bytes on the terminal line that no key sends (noise on a serial console, a
// paste of control sequences, a terminal's reports): they are ignored, they
// never type into the entry, and the keys after them work.

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>

#include "e2e/case_name.h"
#include "e2e/kelvane_run.h"
#include "e2e/keys.h"
#include "e2e/menu_screen.h"
#include "e2e/process_cpu.h"
#include "e2e/pty_process.h"

namespace kelvane::e2e {
namespace {

using namespace std::chrono_literals;

TEST_F(MenuTest, ALongUnfinishedSequenceIsDroppedWithoutSpinning) {
    // Far longer than any key's sequence, and no final byte.
    std::string noise = "\x1b[";
    for (int i = 0; i < 300; ++i) noise += "1;";
    program_->send(noise);
    // A station that waits uses next to no processor time; one that spins
    // uses all of the second. The bound is far from both.
    const std::chrono::milliseconds before = processorTime(program_->pid());
    EXPECT_FALSE(program_->exitWithin(1000ms));
    EXPECT_LT(processorTime(program_->pid()) - before, 500ms) << "the program spins";

    // Enter cannot be part of the sequence: it ends it and is the Enter key
    // (an empty entry, out of range).
    program_->send(keys::Enter);
    ASSERT_TRUE(program_->waitForText(20, 23, kRangeMessage));
    ASSERT_TRUE(program_->waitForCursor(kPromptRow, 52));
    EXPECT_TRUE(screen().blank(kPromptRow, 52, 80)) << screen().dump();
    program_->send("4\r");
    EXPECT_EQ(program_->waitForExit(), ExitStatus::exited(0));
    EXPECT_TRUE(screen().shows(kPromptRow, 52, "4")) << screen().dump();
}

struct Noise {
    const char* name;
    std::string_view bytes;

    friend void PrintTo(const Noise& row, std::ostream* out) { *out << row.name; }
};

class SequenceWithoutKey : public MenuTest, public ::testing::WithParamInterface<Noise> {};

TEST_P(SequenceWithoutKey, LeavesTheEntryAlone) {
    ASSERT_TRUE(typeThenMark(GetParam().bytes, kPromptRow, kEntryColumn));
    EXPECT_EQ(screen().bellCount(), 0);
    EXPECT_TRUE(screen().blank(kPromptRow, kEntryColumn + 1, 80)) << screen().dump();
    EXPECT_TRUE(screen().blank(19, 1, 80)) << screen().dump();
    EXPECT_TRUE(program_->waitForCursor(kPromptRow, kEntryColumn + 1));
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, SequenceWithoutKey,
    ::testing::Values(Noise{"PrivateMarkerZ", "\x1b[?Z"}, Noise{"PrivateMarkerP", "\x1b[=P"},
                      Noise{"PrivateMarkerB", "\x1b[>B"}, Noise{"PrivateMarkerArrow", "\x1b[?1;2A"},
                      Noise{"MouseReport", "\x1b[<0;12;5M"},
                      Noise{"MissingCharacterCode", "\x1b[;5u"}, Noise{"NoNumberAtAll", "\x1b[u"},
                      Noise{"MissingModifiedKey", "\x1b[27;5~"},
                      Noise{"ManyNumbers", "\x1b[;;;;;;;;;;;;;;;;;1A"},
                      Noise{"SeveralInARow", "\x1b[?Z\x1b[>1;2c\x1b[=P"}),
    caseName<Noise>);

}  // namespace
}  // namespace kelvane::e2e
