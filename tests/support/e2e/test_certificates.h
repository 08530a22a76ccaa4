#pragma once

#include <string>
#include <vector>

namespace kelvane::e2e {

/// Certificates made for a test with `openssl` in a folder of their own,
/// removed with it: an authority of the test's own, and server certificates
/// (a key and a certificate) self-signed or issued by that authority.
class TestCertificates {
  public:
    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    /// The authority's certificate (PEM).
    std::string authority() const { return folder_ + "/authority.pem"; }

    /// Writes the authority's certificate to `path` in DER, as a browser
    /// exports it; false when openssl failed.
    bool writeAuthorityAsDer(const std::string& path) const;

    /// Writes `folder`/`fileName`.crt and .key: a server certificate with the
    /// common name `commonName` and the subject alternative names `names`
    /// ("DNS:localhost", "IP:127.0.0.1"), issued by the authority or
    /// self-signed. Gives its SHA-256 fingerprint as openssl shows it
    /// ("AB:CD:..."); empty when openssl failed.
    std::string makeServer(const std::string& folder, const std::string& fileName,
                           const std::string& commonName, const std::vector<std::string>& names,
                           bool byTheAuthority);

    const std::string& folder() const { return folder_; }

  private:
    std::string folder_;
};

}  // namespace kelvane::e2e
