#include "platform/terminal/transcript_display.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "packet_pair.h"

namespace kelvane {
namespace {

using testing_packets::PacketPair;

/// What the screen service does to its display, one step at a time:
/// a text is recorded character by character, "\n" is a line end,
/// "|" a present(), "!" a bell, "$" the end of the run.
void play(TranscriptDisplay& display, const std::string& script) {
    const ScreenImage image;
    for (const char step : script) {
        switch (step) {
            case '\n':
                display.recordLineEnd();
                break;
            case '|':
                display.present(image);
                break;
            case '!':
                display.bell(image);
                break;
            case '$':
                display.finish();
                break;
            default:
                display.recordCharacter(static_cast<std::uint8_t>(step));
                break;
        }
    }
}

struct TranscriptCase {
    const char* name;
    std::string script;
    std::vector<std::string> writes;  ///< one entry per write()
    bool utf8 = true;
};

void PrintTo(const TranscriptCase& c, std::ostream* os) { *os << c.name; }

class Transcript : public testing::TestWithParam<TranscriptCase> {};

TEST_P(Transcript, WritesTheRecordedLinesOncePerPresent) {
    PacketPair output;
    TranscriptDisplay display(output.writeEnd(), GetParam().utf8);
    play(display, GetParam().script);
    EXPECT_EQ(output.messages(), GetParam().writes);
}

INSTANTIATE_TEST_SUITE_P(
    TranscriptDisplay, Transcript,
    testing::Values(
        TranscriptCase{
            "LinesGoOutAtEachPresent", "Menu\nOption ? |3\n|", {"Menu\nOption ? ", "3\n"}},
        TranscriptCase{"NothingRecordedWritesNothing", "||!|", {}},
        TranscriptCase{"TheBellWritesNothing", "a!b|", {"ab"}},
        TranscriptCase{"EmptyLinesAreKept", "a\n\n\nb\n|", {"a\n\n\nb\n"}},
        TranscriptCase{"FinishEndsTheOpenLine", "Bye|$", {"Bye", "\n"}},
        TranscriptCase{"FinishAfterALineEndAddsNothing", "Bye\n|$", {"Bye\n"}},
        TranscriptCase{"FinishWritesWhatIsStillRecorded", "Last words$", {"Last words\n"}},
        TranscriptCase{"ControlCodesBecomeGlyphs", "\x1b[2J\x07\x0d\x7f\x9b|", {"←[2J•♪⌂¢"}},
        TranscriptCase{"CodeZeroIsABlank", std::string("a\0b|", 4), {"a b"}},
        TranscriptCase{"WithoutUtf8EveryByteIsPrintableAscii",
                       "\x1b[2J\x07\x0d\x7f\x9b\xc9\xff|",
                       {"<[2J.*^c+ "},
                       false}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(TranscriptDisplay, AReaderThatWentAwayEndsTheTranscriptQuietly) {
    // Without a handler a closed pipe would kill the test; the program ignores SIGPIPE too.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    {
        PacketPair output;
        TranscriptDisplay display(output.writeEnd(), true);
        output.closeReadEnd();
        play(display, "lost\n|more$");
    }
    std::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace kelvane
