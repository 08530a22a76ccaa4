// The pinned file as an administrator writes it: fingerprints copied from the
// check's line or from a printer's page, with or without colons, in either
// case, with comments, each for the server its line names or, as 1.3.0 wrote
// them, alone.

#include "platform/printer/pinned_servers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/printer/print_server_trust.h"

namespace kelvane {
namespace {

// A whole SHA-256 fingerprint, as the check shows it and without colons.
const std::string kShown =
    "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:"
    "89";
// The same 32 bytes as kShown, as 64 digits without colons. This is the form in which pinsOf must
// store a fingerprint, so both spellings are compared against it.
const std::string kPlain = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";

// Drops host and port, so that a test can compare the fingerprints alone, in the order of their
// lines.
std::vector<std::string> fingerprints(const std::vector<Pin>& pins) {
    std::vector<std::string> found;
    for (const Pin& pin : pins) found.push_back(pin.fingerprint);
    return found;
}

TEST(PrintServerTrust, PinnedFingerprintsAreReadInOneFormWhateverTheirWriting) {
    // Mixes comment lines, an empty line, indentation by blanks and by a tab, a CR LF ending and a
    // last line without a newline. The "12:34" inside the comment must not become a pin.
    const std::string text =
        "# label printers of hall 2\n"
        "AB:CD:EF:01  printer-7 by the door\n"
        "\n"
        "   abcdef02\r\n"
        "\t# an old one: 12:34\n"
        "Ab:cD:eF:03";
    EXPECT_EQ(fingerprints(pinsOf(text)),
              (std::vector<std::string>{"ABCDEF01", "ABCDEF02", "ABCDEF03"}));
    // The words after a fingerprint are a remark: "printer-7 by the door" must not be taken for a
    // host.
    for (const Pin& pin : pinsOf(text)) EXPECT_EQ(pin.host, "");
    EXPECT_TRUE(pinsOf("").empty());
    EXPECT_TRUE(pinsOf("\n# none\n  \n").empty());
}

TEST(PrintServerTrust, APinLineNamesItsServer) {
    struct Case {
        std::string line;
        std::string host;
        std::optional<std::uint16_t> port;
    };
    // The first word decides: if it is a fingerprint, the pin has no host and the rest is a
    // remark. Otherwise it names the server. Brackets separate an IPv6 address from its port, so
    // the bare "fe80::2" is an address without a port, and the zone "%lo" is dropped.
    const Case cases[] = {
        {"printhost " + kShown, "printhost", std::nullopt},
        {"printhost:631 " + kShown + " the hall's", "printhost", 631},
        {"10.0.0.5:8631\t" + kPlain, "10.0.0.5", 8631},
        {"[fe80::1%lo]:631 " + kShown, "fe80::1", 631},
        {"[::1] " + kShown, "::1", std::nullopt},
        {"fe80::2 " + kShown, "fe80::2", std::nullopt},
        {kShown + " printer-7", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::vector<Pin> pins = pinsOf(c.line);
        // ASSERT rather than EXPECT, because the lines below index pins[0].
        ASSERT_EQ(pins.size(), 1u) << c.line;
        EXPECT_EQ(pins[0].host, c.host) << c.line;
        EXPECT_EQ(pins[0].port, c.port) << c.line;
        EXPECT_EQ(pins[0].fingerprint, kPlain) << c.line;
    }
    // A server that cannot be read pins nothing, rather than every server.
    for (const std::string& line : {"printhost:0 " + kShown, "printhost:4294967927 " + kShown,
                                    "[::1 " + kShown, "printhost: " + kShown}) {
        EXPECT_TRUE(pinsOf(line).empty()) << line;
    }
}

TEST(PrintServerTrust, AByteOrderMarkDoesNotVoidTheFirstPin) {
    // EF BB BF is the UTF-8 byte order mark. Left in place, it would become part of the first word
    // and the host would no longer compare equal to "printhost".
    const std::vector<Pin> pins = pinsOf("\xEF\xBB\xBFprinthost " + kShown + "\n" + kShown);
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_EQ(pins[0].host, "printhost");
    EXPECT_EQ(pins[0].fingerprint, kPlain);
    EXPECT_EQ(pins[1].host, "");
}

TEST(PrintServerTrust, APinHoldsForItsHostAndPortOnly) {
    // An absent port matches any port, and an empty host matches any server. The host is compared
    // without regard to case, and the offered fingerprint may come with or without colons.
    const Pin anyPort{"printhost", std::nullopt, kPlain};
    const Pin onePort{"printhost", 631, kPlain};
    const Pin untied{"", std::nullopt, kPlain};
    EXPECT_TRUE(pinHolds(anyPort, kShown, "PrintHost", 8631));
    EXPECT_FALSE(pinHolds(anyPort, kShown, "otherhost", 631));
    EXPECT_TRUE(pinHolds(onePort, kPlain, "printhost", 631));
    EXPECT_FALSE(pinHolds(onePort, kShown, "printhost", 632));
    EXPECT_TRUE(pinHolds(untied, kShown, "otherhost", 1));
    // Another certificate is never let in by a pin.
    const std::string other = "01" + kPlain.substr(2);
    // The first byte is changed from AB to 01 and the length stays 64 digits, so the fingerprint
    // alone makes these fail; the host and port are ones the pins accept.
    EXPECT_FALSE(pinHolds(onePort, other, "printhost", 631));
    EXPECT_FALSE(pinHolds(untied, other, "otherhost", 1));
}

TEST(PrintServerTrust, TheCertificatesNameHasNoZone) {
    // The zone may follow "%", "+" or the percent-encoded "%25", and brackets are removed along
    // with it.
    EXPECT_EQ(certificateName("fe80::1%lo"), "fe80::1");
    EXPECT_EQ(certificateName("fe80::1+lo"), "fe80::1");
    EXPECT_EQ(certificateName("[fe80::1%25lo]"), "fe80::1");
    EXPECT_EQ(certificateName("printhost"), "printhost");
    EXPECT_EQ(certificateName("127.0.0.1"), "127.0.0.1");
    // An IPv6 address gets its brackets back here, since otherwise the colon before the port could
    // not be told from those of the address.
    EXPECT_EQ(pinnedServer("fe80::1%lo", 631), "[fe80::1]:631");
    EXPECT_EQ(pinnedServer("printhost", 8631), "printhost:8631");
}

TEST(PrintServerTrust, AFingerprintIsShownAsColonSeparatedCapitalHex) {
    // The input is the raw digest, one byte per pair of digits: 01 keeps its leading zero, and no
    // colon follows the last pair.
    EXPECT_EQ(shownFingerprint(std::string("\x01\xab\xff", 3)), "01:AB:FF");
    EXPECT_EQ(shownFingerprint(""), "");
}

}  // namespace
}  // namespace kelvane
