// The count prompt that both modes share.

#include "app/label_count.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "fakes/app_rig.h"

namespace kelvane {
namespace {

// The end of a redirected input at the count prompt fails at the mode's own
// call, so that the two modes' reports tell them apart; no mode has begun.
TEST(LabelCount, TheInputsEndFailsAtEachModesOwnCall) {
    std::set<std::pair<std::uint16_t, std::uint16_t>> locations;
    for (const char* option : {"1\r", "2\r"}) {
        AppRig rig(false);
        rig.keyboard.setRedirected(true);
        rig.keyboard.type(option).type("3").endInput();
        const AppRig::Outcome outcome = rig.run();
        ASSERT_TRUE(outcome.fatal) << option;
        EXPECT_EQ(outcome.fatal->number, error::kInputPastEndOfFile) << option;
        locations.insert({outcome.fatal->location.code, outcome.fatal->location.offset});
        EXPECT_TRUE(rig.log.lines.empty()) << option;
    }
    EXPECT_EQ(locations.size(), 2u);
}

// The log gets the accepted entry as typed: the count's own words, not the
// number the program made of it.
TEST(LabelCount, TheModesLogGetsTheCountAsTyped) {
    const struct {
        const char* keys;
        const char* logged;
    } cases[] = {
        {"&H5\r", "&H5"}, {"2.5\r", "2.5"},  {" 3 \r", " 3 "},
        {"1e0\r", "1e0"}, {"abc\r0\r", "0"},  // the rejected entry is not the count
    };
    for (const auto& c : cases) {
        AppRig rig(false);
        rig.keyboard.type("2\r").type(c.keys).endInput();
        rig.run();
        ASSERT_FALSE(rig.log.lines.empty()) << c.keys;
        EXPECT_EQ(rig.log.lines.front(), std::string("modeBegan keyboard ") + c.logged) << c.keys;
    }
}

}  // namespace
}  // namespace kelvane
