/*
 * Checks that an ErrorLocation depends on file, line and column alone and prints as nine
 * characters. Some positions come from siteOf(), which records its caller; others are given as
 * path, line and column, so that one part can change at a time. The last test ties both the value
 * and sourceTreePath to the path inside the source tree.
 */
#include "runtime/error_location.h"

#include <gtest/gtest.h>

#include <cctype>
#include <source_location>
#include <string>

namespace kelvane {
namespace {

// The default argument is evaluated where siteOf() is called, so each call without an argument
// yields its own line and column.
std::source_location siteOf(std::source_location site = std::source_location::current()) {
    return site;
}

TEST(ErrorLocation, TheSameSiteGivesTheSameValue) {
    // One call site, reached twice.
    ErrorLocation seen[2];
    // The loop evaluates a single siteOf() expression twice; two written calls would be two sites.
    for (auto& location : seen) location = ErrorLocation::of(siteOf());
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(ErrorLocation::of("app/scanner_mode.cpp", 40, 12),
              ErrorLocation::of("app/scanner_mode.cpp", 40, 12));
}

TEST(ErrorLocation, DifferentSitesGiveDifferentValues) {
    const ErrorLocation first = ErrorLocation::of(siteOf());
    const ErrorLocation nextLine = ErrorLocation::of(siteOf());
    // clang-format off
    const ErrorLocation a = ErrorLocation::of(siteOf()); const ErrorLocation b = ErrorLocation::of(siteOf());
    // clang-format on
    EXPECT_NE(first, nextLine);
    // Only the column differs here, so the formatter must not put the calls on separate lines.
    EXPECT_NE(a, b) << "two calls on one line";

    const ErrorLocation base = ErrorLocation::of("app/program_flow.cpp", 85, 5);
    EXPECT_NE(base, ErrorLocation::of("app/keyboard_mode.cpp", 85, 5));
    EXPECT_NE(base, ErrorLocation::of("app/program_flow.cpp", 86, 5));
    EXPECT_NE(base, ErrorLocation::of("app/program_flow.cpp", 85, 6));
}

TEST(ErrorLocation, TextIsTwoGroupsOfFourUppercaseHexDigits) {
    const struct {
        ErrorLocation location;
        const char* text;
    } cases[] = {
        {{0x0000, 0x0000}, "0000:0000"},
        {{0x00AB, 0x001F}, "00AB:001F"},
        {{0xBEEF, 0xCAFE}, "BEEF:CAFE"},
        {{0xFFFF, 0xFFFF}, "FFFF:FFFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.location.text(), c.text);

    const std::string text = ErrorLocation::of(siteOf()).text();
    ASSERT_EQ(text.size(), 9u);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Four digits, the colon at index 4 and four digits make the nine characters.
        if (i == 4) {
            EXPECT_EQ(text[i], ':');
        } else {
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[i])) ||
                        (text[i] >= 'A' && text[i] <= 'F'))
                << text;
        }
    }
}

TEST(ErrorLocation, DoesNotDependOnWhereTheTreeIsBuilt) {
    const ErrorLocation expected = ErrorLocation::of("devices/text_screen.cpp", 120, 9);
    // The second path has two src directories, and the last one counts.
    for (const char* path : {"/work/main/src/devices/text_screen.cpp",
                             "/home/build/src/checkout/src/devices/text_screen.cpp",
                             "../../src/devices/text_screen.cpp", "src/devices/text_screen.cpp"}) {
        EXPECT_EQ(ErrorLocation::of(path, 120, 9), expected) << path;
        // The journal's CODE_FILE names the same file in every tree.
        EXPECT_EQ(sourceTreePath(path), "src/devices/text_screen.cpp") << path;
    }
    // Without a src directory the path comes back unchanged.
    EXPECT_EQ(sourceTreePath("text_screen.cpp"), "text_screen.cpp");
}

}  // namespace
}  // namespace kelvane
