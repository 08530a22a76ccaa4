/*
 * Runs parseTextField over a table of entries and compares the result with the expected text, or
 * with std::nullopt where the entry must be rejected. One parameterized test serves both tables,
 * unquoted and quoted. A separate test covers entries of 255 characters.
 */
#include "runtime/parse_text_field.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelvane {
namespace {

struct TextCase {
    std::string entry;
    std::optional<std::string> text;  ///< std::nullopt: rejected
};

// GoogleTest finds this by argument-dependent lookup when it names a failing case; the brackets
// make leading and trailing blanks visible.
void PrintTo(const TextCase& c, std::ostream* os) { *os << "[" << c.entry << "]"; }

class TextField : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextField, GivesTheTextOrRejects) {
    EXPECT_EQ(parseTextField(GetParam().entry), GetParam().text);
}

// Blanks at both ends go, those inside stay: "A B  C " gives "A B  C". A quote after the first
// character of the text is ordinary, but a comma anywhere rejects the entry.
INSTANTIATE_TEST_SUITE_P(
    Unquoted, TextField,
    ::testing::Values(TextCase{"AB", "AB"}, TextCase{"  AB  ", "AB"}, TextCase{"", ""},
                      TextCase{"    ", ""}, TextCase{"A B  C ", "A B  C"}, TextCase{"A\"B", "A\"B"},
                      TextCase{"AB\"", "AB\""}, TextCase{"AB,CD", std::nullopt},
                      TextCase{"AB,", std::nullopt}, TextCase{",", std::nullopt},
                      TextCase{"  ,AB", std::nullopt},
                      // Control codes and PC characters are ordinary text.
                      TextCase{"\x01\x7f\xfe", "\x01\x7f\xfe"}));

// Between quotes, blanks and commas are kept. The closing quote may be absent, and the text then
// runs to the end; after a closing quote nothing but blanks may follow, so a second quote rejects
// the entry.
INSTANTIATE_TEST_SUITE_P(Quoted, TextField,
                         ::testing::Values(TextCase{"\"AB,CD\"", "AB,CD"},
                                           TextCase{"\" AB \"", " AB "}, TextCase{"\" AB ", " AB "},
                                           TextCase{"  \"AB\"   ", "AB"}, TextCase{"\"\"", ""},
                                           TextCase{"\"", ""}, TextCase{"\"AB\" X", std::nullopt},
                                           TextCase{"\"AB\",CD", std::nullopt},
                                           TextCase{"\"AB\"\"", std::nullopt}));

TEST(TextField, KeepsAFullEntry) {
    const std::string entry(255, 'x');
    EXPECT_EQ(parseTextField(entry), entry);
    // One quote and 254 blanks make 255 characters. The open quote protects the blanks, which
    // would otherwise be trimmed to nothing.
    const std::string quoted = "\"" + std::string(254, ' ');
    EXPECT_EQ(parseTextField(quoted), std::string(254, ' '));
}

}  // namespace
}  // namespace kelvane
