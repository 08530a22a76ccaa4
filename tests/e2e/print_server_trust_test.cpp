// An IPP printer over TLS is given labels only when its certificate is the
// site's word: pinned by its fingerprint, or issued for the printer's address
// by an authority the site trusts. Anything else is refused with the
// certificate's name, its fingerprint and how to pin it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/case_name.h"
#include "e2e/kelvane_run.h"
#include "e2e/print_server.h"
#include "e2e/pty_process.h"
#include "e2e/test_certificates.h"

namespace kelvane::e2e {
namespace {

/// What the pinned file says of the printer's certificate.
enum class PinLine {
    None,
    Untied,      ///< the fingerprint alone, as 1.3.0 wrote it: every server
    ThisServer,  ///< 127.0.0.1:PORT and the fingerprint
    ThisHost,    ///< 127.0.0.1 and the fingerprint: any port
    OtherPort,   ///< 127.0.0.1:PORT+1
    OtherHost,   ///< printhost:PORT
};

struct TrustCase {
    const char* name;
    std::string commonName;
    std::vector<std::string> names;  ///< the certificate's subject alternative names
    bool byTheAuthority;             ///< else self-signed
    bool authorityTrusted;           ///< the authority's certificate is in the trust folder
    PinLine pin;
    std::string why;            ///< empty: trusted; else the refusal's last words
    bool derAuthority = false;  ///< the authority as a DER .crt file
};

/// The folder of a test's own, as an administrator makes it: no one else may
/// write it, whatever the test's umask.
std::string safeFolder(const std::string& path) {
    ::mkdir(path.c_str(), 0755);
    ::chmod(path.c_str(), 0755);
    return path;
}

void writeTrustFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), 0644);
}

std::string portOf(const std::string& uri) {
    const std::size_t colon = uri.rfind(':');
    return uri.substr(colon + 1, uri.find('/', colon) - colon - 1);
}

struct CheckRun {
    ExitStatus status;
    std::string line;  ///< the printer's line
    std::string screen;
    std::string raw;  ///< what reached the terminal
};

/// kelvane --check of `uri` with the trust folder `trust`, on the terminal
/// (its screen as libvterm shows it) or with its output to a pipe.
CheckRun check(const IppPrinter& ipp, const std::string& uri, const std::string& trust,
               bool onTheTerminal = false) {
    ProcessOptions options = kelvaneOptions({"--check"});
    const auto flag = std::find(options.arguments.begin(), options.arguments.end(), "--printer");
    *std::next(flag) = uri;
    for (const auto& variable : ipp.clientEnvironment()) options.environment.push_back(variable);
    options.environment.emplace_back("KELVANE_PRINTER_TRUST", trust);
    options.environment.emplace_back("LANG", "C.UTF-8");
    options.outputToPipe = !onTheTerminal;
    options.columns = 400;
    PtyProcess program(options);
    const ExitStatus status = program.waitForExit();
    const std::string& out = onTheTerminal ? program.screen().raw() : program.standardOutput();
    std::string screen;
    for (int row = 1; row <= program.screen().rows(); ++row) {
        screen += program.screen().rowText(row) + "\n";
    }
    return {status, out.substr(0, out.find_first_of("\r\n")), screen, program.screen().raw()};
}

class PrintServerTrust : public ::testing::TestWithParam<TrustCase> {
  protected:
    std::string folder(const std::string& name) {
        return safeFolder(certificates_.folder() + "/" + name);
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
    if (c.authorityTrusted && c.derAuthority) {
        ASSERT_TRUE(certificates_.writeAuthorityAsDer(trust + "/site-authority.crt"));
    } else if (c.authorityTrusted) {
        std::ifstream authority(certificates_.authority());
        std::ostringstream text;
        text << authority.rdbuf();
        writeTrustFile(trust + "/site-authority.pem", text.str());
    }
    IppPrinter ipp(printer_, keys);
    ASSERT_TRUE(ipp.started());
    const std::string uri = ipp.uri(true);
    const std::string port = portOf(uri);
    const std::string otherPort = std::to_string(std::stoi(port) + 1);
    const std::string server = "127.0.0.1:" + port;
    const std::string pinned = trust + "/pinned";
    const std::string comment = "# the label printer by the door\n";
    switch (c.pin) {
        case PinLine::None:
            break;
        case PinLine::Untied:
            writeTrustFile(pinned, comment + fingerprint + " printer-7\n");
            break;
        case PinLine::ThisServer:
            writeTrustFile(pinned, comment + server + " " + fingerprint + " printer-7\n");
            break;
        case PinLine::ThisHost:
            writeTrustFile(pinned,
                           "\xEF\xBB\xBF"
                           "127.0.0.1 " +
                               fingerprint + "\n");
            break;
        case PinLine::OtherPort:
            writeTrustFile(pinned, "127.0.0.1:" + otherPort + " " + fingerprint + "\n");
            break;
        case PinLine::OtherHost:
            writeTrustFile(pinned, "printhost:" + port + " " + fingerprint + "\n");
            break;
    }

    const CheckRun run = check(ipp, uri, trust);
    if (c.why.empty()) {
        EXPECT_TRUE(run.line.starts_with("printer " + uri + ": ok (")) << run.line;
        // A pin without a host holds for every server: the check says so,
        // and shows the line that ties it to this one.
        const std::string note = "; the pin " + fingerprint + " in " + pinned +
                                 " holds for every server; to tie it to this one, write its "
                                 "line as " +
                                 server + " " + fingerprint + ")";
        EXPECT_EQ(run.line.ends_with(note), c.pin == PinLine::Untied) << run.line;
        // The scanner of the default options is /dev/null, which is no serial line.
        EXPECT_EQ(run.status, ExitStatus::exited(68));
    } else {
        EXPECT_EQ(run.line,
                  "printer " + uri + ": Permission denied (the print server's certificate " +
                      "CN=" + c.commonName + " (SHA-256 " + fingerprint +
                      ") is not trusted for 127.0.0.1: " + c.why + "; to trust it, add the line " +
                      server + " " + fingerprint + " to " + pinned + ")");
        EXPECT_EQ(run.status, ExitStatus::exited(70));
    }
    EXPECT_TRUE(printer_.jobs().empty());
}

const std::vector<std::string> kForeignName = {"DNS:evil.example"};
const std::vector<std::string> kTheAddress = {"IP:127.0.0.1", "DNS:localhost"};
const std::string kSelfSigned = "it is self-signed, it is not for 127.0.0.1";

INSTANTIATE_TEST_SUITE_P(
    Certificates, PrintServerTrust,
    ::testing::Values(TrustCase{"SelfSignedForAnotherName", "evil.example", kForeignName, false,
                                false, PinLine::None, kSelfSigned},
                      TrustCase{"SelfSignedForAnotherNamePinnedWithoutAHost", "evil.example",
                                kForeignName, false, false, PinLine::Untied, ""},
                      TrustCase{"SelfSignedPinnedForThisServer", "evil.example", kForeignName,
                                false, false, PinLine::ThisServer, ""},
                      TrustCase{"SelfSignedPinnedForThisHostAfterAByteOrderMark", "evil.example",
                                kForeignName, false, false, PinLine::ThisHost, ""},
                      TrustCase{"SelfSignedPinnedForAnotherPort", "evil.example", kForeignName,
                                false, false, PinLine::OtherPort, kSelfSigned},
                      TrustCase{"SelfSignedPinnedForAnotherHost", "evil.example", kForeignName,
                                false, false, PinLine::OtherHost, kSelfSigned},
                      TrustCase{"ByTheSitesAuthorityForTheAddress", "localhost", kTheAddress, true,
                                true, PinLine::None, ""},
                      TrustCase{"ByTheSitesAuthorityInDerForTheAddress", "localhost", kTheAddress,
                                true, true, PinLine::None, "", true},
                      TrustCase{"ByTheSitesAuthorityForAnotherName", "evil.example", kForeignName,
                                true, true, PinLine::None, "it is not for 127.0.0.1"},
                      TrustCase{"ByAnAuthorityNotTrusted", "localhost", kTheAddress, true, false,
                                PinLine::None, "its issuer is not a trusted authority"}),
    caseName<TrustCase>);

// Any TLS server may put controls in its certificate's name: the check shows
// them written out, on the terminal too, where a decoded U+009B would act as
// ESC [ and U+009D as ESC ].
TEST(PrintServerTrustWords, ControlsInTheCertificatesNameReachTheTerminalWrittenOut) {
    TestCertificates certificates;
    BackendListener printer;
    const std::string keys = safeFolder(certificates.folder() + "/keys");
    const std::string trust = safeFolder(certificates.folder() + "/trust");
    const std::string name =
        "evil\xC2\x9B"
        "2J\xC2\x9D"
        "0 owned\xC2\x9C"
        "end";
    const std::string fingerprint =
        certificates.makeServer(keys, "localhost", name, kForeignName, false);
    ASSERT_FALSE(fingerprint.empty()) << "openssl could not make the certificate";
    IppPrinter ipp(printer, keys);
    ASSERT_TRUE(ipp.started());

    const CheckRun run = check(ipp, ipp.uri(true), trust, true);
    EXPECT_EQ(run.status, ExitStatus::exited(70));
    EXPECT_NE(run.line.find("certificate CN=evil\\xC2\\x9B2J\\xC2\\x9D0 owned\\xC2\\x9Cend "),
              std::string::npos)
        << run.line;
    EXPECT_NE(run.screen.find("CN=evil\\xC2\\x9B2J\\xC2\\x9D0 owned\\xC2\\x9Cend"),
              std::string::npos)
        << run.screen;
    for (const std::string control : {"\xC2\x9B", "\xC2\x9D", "\xC2\x9C"}) {
        EXPECT_EQ(run.raw.find(control), std::string::npos) << "a C1 control reached the terminal";
    }
    EXPECT_TRUE(printer.jobs().empty());
}

// A trust folder that anyone but root or the user could have written, or a
// pinned file that is no regular file, trusts no server: the check names the
// file and the problem at once, instead of waiting on a FIFO for ever.
TEST(PrintServerTrustFolder, AnUnsafeFolderTrustsNoServerAndSaysWhy) {
    TestCertificates certificates;
    BackendListener printer;
    const std::string keys = safeFolder(certificates.folder() + "/keys");
    const std::string fingerprint =
        certificates.makeServer(keys, "localhost", "evil.example", kForeignName, false);
    ASSERT_FALSE(fingerprint.empty()) << "openssl could not make the certificate";
    IppPrinter ipp(printer, keys);
    ASSERT_TRUE(ipp.started());
    const std::string uri = ipp.uri(true);

    const std::string fifo = safeFolder(certificates.folder() + "/fifo");
    ASSERT_EQ(::mkfifo((fifo + "/pinned").c_str(), 0644), 0);
    const CheckRun blocked = check(ipp, uri, fifo);
    EXPECT_EQ(blocked.status, ExitStatus::exited(70));
    EXPECT_EQ(blocked.line, "printer " + uri + ": Permission denied (the print server trust " +
                                fifo + "/pinned is a FIFO, not a regular file)");

    const std::string open = safeFolder(certificates.folder() + "/open");
    writeTrustFile(open + "/pinned", fingerprint + "\n");
    ::chmod(open.c_str(), 0777);
    const CheckRun writable = check(ipp, uri, open);
    EXPECT_EQ(writable.status, ExitStatus::exited(70));
    EXPECT_EQ(writable.line, "printer " + uri + ": Permission denied (the print server trust " +
                                 open + " is writable by others)");

    // A file of authorities that holds none is refused, never passed over.
    const std::string broken = safeFolder(certificates.folder() + "/broken");
    writeTrustFile(broken + "/site.crt", "not a certificate\n");
    const CheckRun unreadable = check(ipp, uri, broken);
    EXPECT_EQ(unreadable.status, ExitStatus::exited(70));
    EXPECT_EQ(unreadable.line, "printer " + uri + ": Permission denied (the print server trust " +
                                   broken +
                                   "/site.crt holds no certificate that can be read (PEM or DER))");
    EXPECT_TRUE(printer.jobs().empty());
}

}  // namespace
}  // namespace kelvane::e2e
