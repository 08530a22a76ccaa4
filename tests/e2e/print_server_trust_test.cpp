// An IPP printer over TLS is given labels only when its certificate is the
// site's word: pinned by its fingerprint, or issued for the printer's address
// by an authority the site trusts. Anything else is refused with the
// certificate's name, its fingerprint and how to pin it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/case_name.h"
#include "e2e/kelvane_run.h"
#include "e2e/print_server.h"
#include "e2e/pty_process.h"
#include "e2e/test_certificates.h"

namespace kelvane::e2e {
namespace {

struct TrustCase {
    const char* name;
    std::string commonName;
    std::vector<std::string> names;  ///< the certificate's subject alternative names
    bool byTheAuthority;             ///< else self-signed
    bool authorityTrusted;           ///< the authority's certificate is in the trust folder
    bool pinned;                     ///< the certificate's fingerprint is in the pinned file
    std::string why;                 ///< empty: trusted; else the refusal's last words
};

class PrintServerTrust : public ::testing::TestWithParam<TrustCase> {
  protected:
    std::string folder(const std::string& name) {
        const std::string path = certificates_.folder() + "/" + name;
        ::mkdir(path.c_str(), 0755);
        return path;
    }

    TestCertificates certificates_;
    BackendListener printer_;
};

TEST_P(PrintServerTrust, CheckTrustsOnlyThePinnedOrTheIssuedForTheAddress) {
    const TrustCase& c = GetParam();
    const std::string keys = folder("keys");
    const std::string trust = folder("trust");
    const std::string fingerprint =
        certificates_.makeServer(keys, "localhost", c.commonName, c.names, c.byTheAuthority);
    ASSERT_FALSE(fingerprint.empty()) << "openssl could not make the certificate";
    if (c.authorityTrusted) {
        std::ifstream authority(certificates_.authority());
        std::ofstream(trust + "/site-authority.pem") << authority.rdbuf();
    }
    if (c.pinned) {
        std::ofstream(trust + "/pinned") << "# the label printer by the door\n"
                                         << fingerprint << " printer-7\n";
    }
    IppPrinter ipp(printer_, keys);
    ASSERT_TRUE(ipp.started());

    const std::string uri = ipp.uri(true);
    ProcessOptions options = kelvaneOptions({"--check"});
    const auto flag = std::find(options.arguments.begin(), options.arguments.end(), "--printer");
    *std::next(flag) = uri;
    for (const auto& variable : ipp.clientEnvironment()) options.environment.push_back(variable);
    options.environment.emplace_back("KELVANE_PRINTER_TRUST", trust);
    options.outputToPipe = true;
    PtyProcess program(options);
    const ExitStatus status = program.waitForExit();
    const std::string& out = program.standardOutput();
    const std::string line = out.substr(0, out.find('\n'));
    if (c.why.empty()) {
        EXPECT_TRUE(line.starts_with("printer " + uri + ": ok (")) << line;
        // The scanner of the default options is /dev/null, which is no serial line.
        EXPECT_EQ(status, ExitStatus::exited(68));
    } else {
        EXPECT_EQ(line, "printer " + uri + ": Permission denied (the print server's certificate " +
                            "CN=" + c.commonName + " (SHA-256 " + fingerprint +
                            ") is not trusted for 127.0.0.1: " + c.why + "; to trust it, add " +
                            "the line " + fingerprint + " to " + trust + "/pinned)");
        EXPECT_EQ(status, ExitStatus::exited(70));
    }
    EXPECT_TRUE(printer_.jobs().empty());
}

const std::vector<std::string> kForeignName = {"DNS:evil.example"};
const std::vector<std::string> kTheAddress = {"IP:127.0.0.1", "DNS:localhost"};

INSTANTIATE_TEST_SUITE_P(
    Certificates, PrintServerTrust,
    ::testing::Values(TrustCase{"SelfSignedForAnotherName", "evil.example", kForeignName, false,
                                false, false, "it is self-signed, it is not for 127.0.0.1"},
                      TrustCase{"SelfSignedForAnotherNamePinned", "evil.example", kForeignName,
                                false, false, true, ""},
                      TrustCase{"ByTheSitesAuthorityForTheAddress", "localhost", kTheAddress, true,
                                true, false, ""},
                      TrustCase{"ByTheSitesAuthorityForAnotherName", "evil.example", kForeignName,
                                true, true, false, "it is not for 127.0.0.1"},
                      TrustCase{"ByAnAuthorityNotTrusted", "localhost", kTheAddress, true, false,
                                false, "its issuer is not a trusted authority"}),
    caseName<TrustCase>);

}  // namespace
}  // namespace kelvane::e2e
