/*
 * Checks how a raw scanner stream is cut into fields. A scripted character source stands in for
 * the port, readScannerField() is called once for each expected field, and then the fields and the
 * characters still untaken are compared. The second check matters as much as the first: a
 * character taken too early would be missing from the next field, or make a live reader wait for
 * input it does not need.
 */
#include "devices/scanner_field_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvane {
namespace {

using namespace std::string_literals;

/// Characters from a fixed byte stream. Taking past its end fails the test: the
/// reader took more than the field needs.
class StreamCharacters : public ScannerCharacters {
  public:
    explicit StreamCharacters(std::string bytes) : bytes_(std::move(bytes)) {}

    std::uint8_t takeCharacter() override {
        // A pushed-back character goes out before the stream continues and frees the single slot,
        // so the reader may push back again only after taking it.
        if (pushedBack_) {
            const std::uint8_t c = *pushedBack_;
            pushedBack_.reset();
            return c;
        }
        // An exception is needed because the method must return a byte and gtest's ASSERT macros
        // work only in void functions. It also stops the reader, which would otherwise have no end
        // to its input.
        if (next_ == bytes_.size()) throw TookPastEnd{};
        // Converting to unsigned keeps bytes such as 0x80 and 0xFF at their own values where char
        // is signed.
        return static_cast<std::uint8_t>(bytes_[next_++]);
    }
    void pushBack(std::uint8_t character) override {
        // A failed assertion leaves only this method, so the reader goes on with the first
        // pushed-back character still in place.
        ASSERT_FALSE(pushedBack_) << "two characters pushed back";
        pushedBack_ = character;
    }

    /// What a later read would get: the pushed-back character, then the rest.
    std::string unread() const {
        std::string rest = pushedBack_ ? std::string(1, static_cast<char>(*pushedBack_)) : "";
        return rest + bytes_.substr(next_);
    }

    struct TookPastEnd {};

  private:
    std::string bytes_;
    std::size_t next_ = 0;
    std::optional<std::uint8_t> pushedBack_;
};

struct FieldCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> fields;
    std::string unread;  ///< left for the next field after the last one
};

class ScannerFieldStream : public testing::TestWithParam<FieldCase> {};

// For "AB\r\nCD\r\n" the first call ends at the CR and leaves the LF. The second call drops that
// LF, collects CD and stops at its CR, which leaves "\n" unread.
TEST_P(ScannerFieldStream, GivesTheFieldsAndTakesNothingAfterThem) {
    const FieldCase& c = GetParam();
    StreamCharacters source(c.bytes);
    std::vector<std::string> fields;
    // Exactly as many fields are read as expected, so a surplus field does not lengthen the list
    // but shows up in unread().
    for (std::size_t i = 0; i < c.fields.size(); ++i) {
        try {
            const ScannerField field = readScannerField(source);
            ASSERT_FALSE(field.tooLong);
            fields.push_back(field.text);
        } catch (const StreamCharacters::TookPastEnd&) {
            FAIL() << "field " << i + 1
                   << " did not end; fields so far: " << testing::PrintToString(fields);
        }
    }
    EXPECT_EQ(fields, c.fields);
    EXPECT_EQ(source.unread(), c.unread);
}

// More than 255 characters, so a length kept in a single byte would show.
const std::string k300(300, 'Q');

// After a run of LFs one CR is dropped as well: in "AB\n\n\n\r\rX" the first CR vanishes and the
// second ends the field. A quote opens a quoted field only when nothing but blanks precede it.
// After a tab or an LF the field is unquoted and a comma ends it, but a quote found at the front
// once the text is cleaned is removed, along with everything from a closing quote on: tab, "AB"C
// gives AB.
INSTANTIATE_TEST_SUITE_P(
    Fields, ScannerFieldStream,
    testing::Values(
        FieldCase{"CommaAndCrEndFields", "AB,CD\r", {"AB", "CD"}, ""},
        FieldCase{"CrLfLeavesTheLfForTheNextField", "AB\r\nCD\r\n", {"AB", "CD"}, "\n"},
        FieldCase{"LfAloneEndsNoField", "AB\nCD\r", {"ABCD"}, ""},
        FieldCase{"LfCrEndsNoField", "AB\n\rCD\n\rEF\r", {"ABCDEF"}, ""},
        FieldCase{"OnlyTheFirstCrAfterAnLfRunIsDropped", "AB\n\n\n\r\rX", {"AB"}, "X"},
        FieldCase{"LoneCrIsAnEmptyField", "\r", {""}, ""},
        FieldCase{"EmptyScanAfterCrLfGivesNoField", "AB\r\n\r\nCD\r\n", {"AB", "CD"}, "\n"},
        FieldCase{"BlanksAroundTheDataGo", "  AB  \r", {"AB"}, ""},
        FieldCase{"BlankInsideStays", "A B\r", {"A B"}, ""},
        FieldCase{"TrailingTabStaysLeadingTabGoes", "\tAB\t\r", {"AB\t"}, ""},
        FieldCase{"BlanksOnlyIsAnEmptyField", "   \r", {""}, ""},
        FieldCase{"BlanksAfterAnLfAreCleaned", "\n  AB\r", {"AB"}, ""},
        FieldCase{"QuotedHoldsCommaCrAndLf", "\"A,B\r\nC\"\r", {"A,B\r\nC"}, ""},
        FieldCase{"QuotedKeepsItsBlanks", "  \" AB \"  \rX", {" AB "}, "X"},
        FieldCase{"QuotedThenCommaAfterBlanks", "\"AB\"  ,CD\r", {"AB", "CD"}, ""},
        FieldCase{
            "AfterAClosingQuoteTheNextCharacterStartsTheNextField", "\"AB\"CD\r", {"AB", "CD"}, ""},
        FieldCase{"QuotedFieldsBackToBack", "\"AB\"\"CD\"\r", {"AB", "CD"}, ""},
        FieldCase{"QuotedThenLfIsPushedBackAndDropped", "\"AB\"\nCD\r", {"AB", "CD"}, ""},
        FieldCase{"UnquotedTextStartingWithAQuoteAfterATab", "\t\"AB\"C\r", {"AB"}, ""},
        // The LF left by CR LF starts the next field, so a quote after it is
        // inside an unquoted field.
        FieldCase{"QuoteAfterCrLfDoesNotQuote", "A\r\n\"B,C\"\r", {"A", "B", "C\""}, ""},
        FieldCase{"QuoteInsideUnquotedStays", "A\"B\r", {"A\"B"}, ""},
        FieldCase{"NulVanishesOtherBytesStay", "A\0B\x1A\x80\xFF\r"s, {"AB\x1A\x80\xFF"}, ""},
        FieldCase{"NulVanishesFromQuotedFields", "\"A\0B\"\r"s, {"AB"}, ""},
        FieldCase{"ThreeHundredBytesComeWhole", k300 + "\r", {k300}, ""}),
    [](const testing::TestParamInfo<FieldCase>& test) { return std::string(test.param.name); });

TEST(ScannerFieldBound, TheLongestFieldIsAccepted) {
    const std::string longest(kLongestScannerField, 'A');
    for (const std::string& bytes : {longest + "\r", "\"" + longest.substr(1) + "\"\r"}) {
        StreamCharacters source(bytes);
        const ScannerField field = readScannerField(source);
        EXPECT_FALSE(field.tooLong);
        // The quoted stream gives up one A for its opening quote, so quote and text together make
        // up the longest length and the text is one shorter.
        EXPECT_EQ(field.text.size(),
                  bytes[0] == '"' ? kLongestScannerField - 1 : kLongestScannerField);
    }
}

TEST(ScannerFieldBound, ALongerFieldStopsTakingAndIsTooLong) {
    // Neither stream has a terminator. A reader without a bound would run off the end and fail
    // with TookPastEnd.
    const std::string endless(kLongestScannerField * 2, 'A');
    for (const std::string& bytes : {endless, "\"" + endless}) {
        StreamCharacters source(bytes);
        const ScannerField field = readScannerField(source);
        EXPECT_TRUE(field.tooLong);
        EXPECT_TRUE(field.text.empty());
        // Stopped at the bound, not at the end of what the scanner sent.
        EXPECT_GT(source.unread().size(), kLongestScannerField / 2);
    }
}

}  // namespace
}  // namespace kelvane
