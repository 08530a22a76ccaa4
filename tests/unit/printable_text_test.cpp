/*
 * Checks the two escapes for text that may hold arbitrary bytes. printableText keeps well-formed
 * UTF-8 and escapes controls and malformed bytes, while escapedText keeps nothing outside plain
 * ASCII. The first is driven by a table, the second by one string that mixes the cases.
 */
#include "platform/system/printable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvane {
namespace {

struct TextCase {
    const char* what;
    std::string given;
    std::string shown;
};

// What may reach a terminal as it is: printable ASCII and well-formed UTF-8
// characters other than the C1 controls. Everything else is written \xNN,
// byte by byte, and the text after it is read on.
TEST(PrintableText, EscapesEveryControlAndEveryByteThatIsNotUtf8) {
    // Some literals are split because a hexadecimal escape takes in every hex digit after it:
    // "\xBC" followed by "che" in one literal would read the c as a further digit. The row with C0
    // controls passes its length, 11, since the text holds a NUL at which a plain C string would
    // end.
    const TextCase cases[] = {
        {"plain words", "Packing table 1", "Packing table 1"},
        {"a UTF-8 name",
         "Etikettendrucker K\xC3\xBC"
         "che",
         "Etikettendrucker K\xC3\xBC"
         "che"},
        {"three and four byte characters", "\xE2\x82\xAC \xF0\x9F\x96\xA8",
         "\xE2\x82\xAC \xF0\x9F\x96\xA8"},
        {"C0 controls and DEL", std::string("a\x1b[2J\x07\r\n\0b\x7f", 11),
         "a\\x1B[2J\\x07\\x0D\\x0A\\x00b\\x7F"},
        {"C1 as UTF-8: CSI and OSC",
         "\xC2\x9B"
         "31m\xC2\x9D"
         "0;title\xC2\x9C",
         "\\xC2\\x9B31m\\xC2\\x9D0;title\\xC2\\x9C"},
        {"the first and last C1", "\xC2\x80.\xC2\x9F", "\\xC2\\x80.\\xC2\\x9F"},
        {"the first character past C1 stays", "\xC2\xA0\xC2\xA9", "\xC2\xA0\xC2\xA9"},
        {"C1 as raw bytes",
         "\x9B"
         "31m\x9D\x84",
         "\\x9B31m\\x9D\\x84"},
        {"a stray continuation byte",
         "a\xBF"
         "b",
         "a\\xBFb"},
        {"overlong forms", "\xC0\xAF\xC1\x9B\xE0\x82\x9B\xF0\x80\x80\xAF",
         "\\xC0\\xAF\\xC1\\x9B\\xE0\\x82\\x9B\\xF0\\x80\\x80\\xAF"},
        {"a surrogate half", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80\xF5\x80", "\\xF4\\x90\\x80\\x80\\xF5\\x80"},
        {"a sequence cut by the end", "ok\xE2\x82", "ok\\xE2\\x82"},
        {"a sequence cut by a control", "\xE2\x82\x1b[m", "\\xE2\\x82\\x1B[m"},
        {"a lead byte before a C1 character", "\xE2\xC2\x9B", "\\xE2\\xC2\\x9B"},
        {"nothing", "", ""},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(printableText(c.given), c.shown) << c.what;
    }
}

TEST(PrintableText, TheJournalsEscapeKeepsPlainAsciiOnly) {
    // The umlaut that printableText would keep is escaped here byte by byte, and the backslash
    // becomes \x5C, so escapes in the result stay unambiguous.
    EXPECT_EQ(escapedText("K\xC3\xBC\\\xC2\x9B\x9B\x1b"), "K\\xC3\\xBC\\x5C\\xC2\\x9B\\x9B\\x1B");
}

}  // namespace
}  // namespace kelvane
