#include "platform/serial/marked_byte_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvane {
namespace {

using namespace std::string_literals;

/// What the decoder hands on, written as text: a byte as itself, a byte with a
/// framing error as "<F:x>", with a parity error as "<P:x>", with a break as
/// "<B:x>".
class TranscriptSink : public ReceiveSink {
  public:
    void received(std::uint8_t byte, LineErrors errors) override {
        if (errors.framing) text += "<F:";
        if (errors.parity) text += "<P:";
        if (errors.breakSeen) text += "<B:";
        text.push_back(static_cast<char>(byte));
        if (errors.any()) text += ">";
    }
    void lineError(LineErrors) override { text += "<error>"; }
    void lineGone() override { text += "<gone>"; }
    void wake() override { text += "<wake>"; }
    std::string text;
};

struct MarkCase {
    const char* name;
    std::vector<std::string> reads;  ///< the tty's bytes, as they came in reads
    std::string decoded;
};

class MarkedBytes : public testing::TestWithParam<MarkCase> {};

TEST_P(MarkedBytes, DecodeIntoDataAndLineErrors) {
    MarkedByteDecoder decoder;
    TranscriptSink sink;
    for (const std::string& read : GetParam().reads) {
        for (const char c : read) decoder.feed(static_cast<std::uint8_t>(c), sink);
    }
    EXPECT_EQ(sink.text, GetParam().decoded);
}

// Literals that hold a NUL carry the s suffix, since a plain literal would end there. Those where
// A or B follows \xFF are split, since the letter would be read as another hex digit. In the last
// case FF 00 00 gives a break, FF 00 z a framing error on z, and FF FF one data byte FF.
INSTANTIATE_TEST_SUITE_P(
    Reads, MarkedBytes,
    testing::Values(MarkCase{"PlainData", {"AB\r\n\0"s}, "AB\r\n\0"s},
                    MarkCase{"DoubledFfIsOneDataFf",
                             {"A\xFF\xFF"
                              "B"},
                             "A\xFF"
                             "B"},
                    MarkCase{"DoubledFfSplitAcrossReads",
                             {"A\xFF",
                              "\xFF"
                              "B"},
                             "A\xFF"
                             "B"},
                    MarkCase{"FramingErrorOnAByte", {"A\xFF\0x"s}, "A<F:x>"},
                    MarkCase{"BreakIsAMarkedNul", {"\xFF\0\0"s, "B"}, "<B:\0>B"s},
                    MarkCase{
                        "MarkSplitAcrossThreeReads", {"\xFF", "\0"s, "\xFF", "C"}, "<F:\xFF>C"},
                    MarkCase{"LoneFfBeforeOtherDataIsData",
                             {"\xFF"
                              "A"},
                             "\xFF"
                             "A"},
                    MarkCase{"MarksBackToBack", {"\xFF\0\0\xFF\0z\xFF\xFF"s}, "<B:\0><F:z>\xFF"s}),
    [](const testing::TestParamInfo<MarkCase>& test) { return std::string(test.param.name); });

// On a line with parity the driver marks a parity error as it marks a framing
// error; the mark is then a parity error, and a break stays a break.
TEST(MarkedBytesWithParity, AMarkedByteIsAParityError) {
    MarkedByteDecoder decoder(true);
    TranscriptSink sink;
    for (const char c : "A\xFF\0x\xFF\0\0\xFF\xFF"s)
        decoder.feed(static_cast<std::uint8_t>(c), sink);
    EXPECT_EQ(sink.text, "A<P:x><B:\0>\xFF"s);
}

}  // namespace
}  // namespace kelvane
