#include "app/label_commands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "devices/program_end_requests.h"
#include "fakes/fake_printer_device.h"

namespace kelvane {
namespace {

class NoScreen : public BeforeWait {
  public:
    void beforeWait() override {}
};

struct LabelFixture {
    FakePrinterDevice device;
    NoScreen screen;
    PrinterPort port{device, screen};
};

const std::string kEsc = "\x1b";

/// One label's bytes when the port adds no line end of its own.
std::string plainLabel(const std::string& data) {
    return kEsc + "Q066" + kEsc + "M02" + kEsc + "?3" + kEsc + "S2" + kEsc + "B" + kEsc + "A13" +
           kEsc + "{" + data + "}\r\n" + kEsc + "E" + kEsc + "P01";
}

TEST(SendLabel, SendsTheEightStatementsAroundTheData) {
    struct Case {
        const char* what;
        std::string data;
    };
    const Case cases[] = {
        {"empty data", ""},
        {"a closing brace inside", "12}34"},
        {"an escape inside",
         "A\x1b"
         "B"},
        {"escape and brace", "\x1b}\x1b{"},
    };
    for (const Case& c : cases) {
        LabelFixture f;
        sendLabel(f.port, c.data);
        EXPECT_EQ(f.device.bytes(), plainLabel(c.data)) << c.what;
        EXPECT_EQ(f.device.bytes().size(), 32 + c.data.size()) << c.what;
    }
}

TEST(SendLabel, FollowsTheLastLabelDirectly) {
    LabelFixture f;
    sendLabel(f.port, "FIRST");
    sendLabel(f.port, "SECOND");
    const std::string bytes = f.device.bytes();
    EXPECT_EQ(bytes, plainLabel("FIRST") + plainLabel("SECOND"));
    EXPECT_NE(bytes.find(kEsc + "P01" + kEsc + "Q066"), std::string::npos);
}

TEST(SendLabel, SixtyBytesKeepTheBraceOnlyOnTheRunsFirstLabel) {
    const std::string data(60, '7');
    LabelFixture f;
    sendLabel(f.port, data);
    const std::size_t firstSize = f.device.bytes().size();
    sendLabel(f.port, data);
    const std::string first = f.device.bytes().substr(0, firstSize);
    const std::string later = f.device.bytes().substr(firstSize);

    EXPECT_EQ(first, plainLabel(data));
    EXPECT_NE(first.find(data + "}\r\n"), std::string::npos);
    EXPECT_NE(later.find(data + "\r\n}\r\n"), std::string::npos);
    EXPECT_EQ(later.size(), first.size() + 2);
}

TEST(SendLabel, EachStatementFailsAtItsOwnLocation) {
    // The index of the first byte of each statement for empty data, and one
    // byte inside statement 6.
    const std::size_t firstBytes[] = {0, 5, 9, 12, 15, 17, 26, 28};
    std::set<std::pair<std::uint16_t, std::uint16_t>> locations;
    ErrorLocation statementSix{};
    for (const std::size_t index : firstBytes) {
        LabelFixture f;
        f.device.failWriteAt(index, PrinterCondition::OutOfPaper);
        try {
            sendLabel(f.port, "");
            ADD_FAILURE() << "no failure at byte " << index;
        } catch (const FatalError& e) {
            EXPECT_EQ(e.number, error::kOutOfPaper);
            EXPECT_EQ(f.device.bytes(), plainLabel("").substr(0, index));
            locations.insert({e.location.code, e.location.offset});
            if (index == 17) statementSix = e.location;
        }
    }
    EXPECT_EQ(locations.size(), 8u) << "the eight statements share a location";

    LabelFixture f;
    f.device.failWriteAt(24, PrinterCondition::Fault);  // the line end's CR
    try {
        sendLabel(f.port, "");
        ADD_FAILURE() << "no failure at the line end";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.location, statementSix);
    }
}

// A printer that keeps jobs learns where each label begins and ends: the
// end comes after the label's last byte, before the next label's first.
TEST(SendLabel, StatesTheLabelsBoundariesAroundItsBytes) {
    LabelFixture f;
    sendLabel(f.port, "FIRST");
    sendLabel(f.port, "");
    EXPECT_EQ(f.device.labelsBegun(), (std::vector<std::string>{"FIRST", ""}));
    const std::size_t first = plainLabel("FIRST").size();
    EXPECT_EQ(f.device.labelEnds(),
              (std::vector<std::size_t>{first, first + plainLabel("").size()}));
}

TEST(SendLabel, AFailureAtTheLabelsEndIsFatal) {
    LabelFixture f;
    f.device.failEndLabelWith(PrinterCondition::OtherFailure);
    try {
        sendLabel(f.port, "X");
        FAIL() << "no failure";
    } catch (const FatalError& error) {
        EXPECT_EQ(error.number, error::kDeviceIoError);
        // The device and its words reach the report and the log.
        EXPECT_EQ(error.device, FailedDevice::Printer);
        EXPECT_EQ(error.reason, "failed by the test");
    }
    // Every byte of the label went out before its end was stated.
    EXPECT_EQ(f.device.bytes(), plainLabel("X"));
}

}  // namespace
}  // namespace kelvane
