/*
 * Makes throwaway certificates by running the openssl program in a shell. The constructor creates
 * a temporary folder with a self-signed authority, whose key signs the server certificates that
 * makeServer() is asked to issue from it; the folder goes with the object. Server certificates and
 * keys are written to the caller's folder, while requests and extension files stay in the
 * temporary one. Commands that create or convert go through run() under a faked clock, and
 * output() reads back what a command printed.
 */
#include "e2e/test_certificates.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "e2e/fake_time.h"

namespace kelvane::e2e {

namespace {

/// Runs a shell command of the test's own; its standard output, or nothing
/// when it failed.
std::string output(const std::string& command) {
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return {};
    std::string text;
    std::array<char, 512> buffer{};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        text.append(buffer.data(), got);
    // Text from a command that ended with an error is dropped, even if some of it had already been
    // read.
    return ::pclose(pipe) == 0 ? text : std::string();
}

// The programs under test run at a faked time in 2026 (and a later one is
// real): the certificates are made valid from 2025 on, for ten years.
bool run(const std::string& command) {
    // The pairs become assignments before the command, as in NAME='value' openssl, so the clock is
    // faked for that command alone.
    std::string environment;
    for (const auto& [name, value] : fakeTime("2025-01-01 00:00:00")) {
        environment += name + "='" + value + "' ";
    }
    return std::system((environment + command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

TestCertificates::TestCertificates() {
    std::string pattern = "/tmp/kelvane-certificates-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    }
    // mkdtemp() replaces the X's in place, so the pattern holds the real path only after the call.
    folder_ = pattern;
    run("openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj '/CN=Kelvane Test Authority'"
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
        " -keyout " +
        folder_ + "/authority.key -out " + authority());
}

TestCertificates::~TestCertificates() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

bool TestCertificates::writeAuthorityAsDer(const std::string& path) const {
    return run("openssl x509 -in " + authority() + " -outform DER -out " + path) &&
           ::chmod(path.c_str(), 0644) == 0;
}

std::string TestCertificates::makeServer(const std::string& folder, const std::string& fileName,
                                         const std::string& commonName,
                                         const std::vector<std::string>& names,
                                         bool byTheAuthority) {
    const std::string base = folder + "/" + fileName;
    std::string alternatives;
    for (const std::string& name : names) alternatives += (alternatives.empty() ? "" : ",") + name;
    const std::string extensions = folder_ + "/" + fileName + ".ext";
    // The stream is a temporary, closed at the end of this statement, so the file is written out
    // before openssl reads it.
    std::ofstream(extensions) << "subjectAltName=" << alternatives
                              << "\nextendedKeyUsage=serverAuth\n";
    const std::string subject = " -subj '/CN=" + commonName + "'";
    bool made = false;
    if (byTheAuthority) {
        const std::string request = folder_ + "/" + fileName + ".csr";
        made = run("openssl req -utf8 -newkey rsa:2048 -nodes" + subject + " -keyout " + base +
                   ".key -out " + request) &&
               run("openssl x509 -req -days 3650 -in " + request + " -CA " + authority() +
                   " -CAkey " + folder_ + "/authority.key -CAcreateserial -extfile " + extensions +
                   " -out " + base + ".crt");
    } else {
        made = run("openssl req -utf8 -x509 -newkey rsa:2048 -nodes -days 3650" + subject +
                   " -addext subjectAltName=" + alternatives +
                   " -addext extendedKeyUsage=serverAuth -keyout " + base + ".key -out " + base +
                   ".crt");
    }
    // An empty string reports failure; otherwise the result is the certificate's SHA-256
    // fingerprint.
    if (!made) return {};
    ::chmod((base + ".crt").c_str(), 0644);
    const std::string shown =
        output("openssl x509 -noout -fingerprint -sha256 -in " + base + ".crt");
    const auto equals = shown.find('=');
    if (equals == std::string::npos) return {};
    // openssl prints a label, an equals sign and the hex pairs; only the pairs are kept, without
    // the line end.
    std::string fingerprint = shown.substr(equals + 1);
    while (!fingerprint.empty() && (fingerprint.back() == '\n' || fingerprint.back() == '\r')) {
        fingerprint.pop_back();
    }
    return fingerprint;
}

}  // namespace kelvane::e2e
