// The pinned file as an administrator writes it: fingerprints copied from the
// check's line or from a printer's page, with or without colons, in either
// case, with comments.

#include "platform/printer/print_server_trust.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvane {
namespace {

TEST(PrintServerTrust, PinnedFingerprintsAreReadInOneFormWhateverTheirWriting) {
    const std::string text =
        "# label printers of hall 2\n"
        "AB:CD:EF:01  printer-7 by the door\n"
        "\n"
        "   abcdef02\r\n"
        "\t# an old one: 12:34\n"
        "Ab:cD:eF:03";
    EXPECT_EQ(pinnedFingerprints(text),
              (std::vector<std::string>{"ABCDEF01", "ABCDEF02", "ABCDEF03"}));
    EXPECT_TRUE(pinnedFingerprints("").empty());
    EXPECT_TRUE(pinnedFingerprints("\n# none\n  \n").empty());
}

TEST(PrintServerTrust, AFingerprintIsShownAsColonSeparatedCapitalHex) {
    EXPECT_EQ(shownFingerprint(std::string("\x01\xab\xff", 3)), "01:AB:FF");
    EXPECT_EQ(shownFingerprint(""), "");
}

}  // namespace
}  // namespace kelvane
