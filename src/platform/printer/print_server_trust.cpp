/*
 * Decides whether the certificate a TLS print server showed lets it be used, and words the refusal
 * if not. untrustedServer copies the certificates out of the libcups connection into a Chain,
 * reads the trust folder and loads its authorities into a TrustList. Pins are compared next, and
 * one that holds ends the check before whyNotTrusted, so the dates, name and issuer of a pinned
 * certificate are not looked at. Only without such a pin does GnuTLS verify the chain. Problems
 * with the folder are refused before either, so no pin can hide them.
 */
#include "platform/printer/print_server_trust.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "platform/printer/trust_folder.h"

namespace kelvane {

namespace {

struct CredentialsFree {
    void operator()(cups_array_t* credentials) const { httpFreeCredentials(credentials); }
};
using Credentials = std::unique_ptr<cups_array_t, CredentialsFree>;

/// The certificates a server showed, its own first.
class Chain {
  public:
    Chain() = default;
    // Each handle is freed once in the destructor; a copied Chain would free the same handles
    // again.
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;
    ~Chain() {
        for (gnutls_x509_crt_t certificate : certificates_) gnutls_x509_crt_deinit(certificate);
    }
    // Takes a copy of the certificate in DER form; the credential's bytes stay with the libcups
    // array. The handle belongs to the Chain only once it is in certificates_, so a failed import
    // must free it here, and false leaves the chain as it was.
    bool add(const http_credential_t& credential) {
        gnutls_x509_crt_t certificate = nullptr;
        if (gnutls_x509_crt_init(&certificate) < 0) return false;
        const gnutls_datum_t der{static_cast<unsigned char*>(credential.data),
                                 static_cast<unsigned>(credential.datalen)};
        if (gnutls_x509_crt_import(certificate, &der, GNUTLS_X509_FMT_DER) < 0) {
            gnutls_x509_crt_deinit(certificate);
            return false;
        }
        certificates_.push_back(certificate);
        return true;
    }
    bool empty() const { return certificates_.empty(); }
    // Needs a chain that is not empty; untrustedServer refuses an empty one before it calls this.
    gnutls_x509_crt_t server() const { return certificates_.front(); }
    std::vector<gnutls_x509_crt_t>& all() { return certificates_; }

  private:
    std::vector<gnutls_x509_crt_t> certificates_;
};

class TrustList {
  public:
    TrustList() { gnutls_x509_trust_list_init(&list_, 0); }
    TrustList(const TrustList&) = delete;
    TrustList& operator=(const TrustList&) = delete;
    ~TrustList() {
        // The 1 makes GnuTLS free the authorities held in the list along with it; the certificates
        // of a Chain are not added to the list, and stay the Chain's own.
        if (list_ != nullptr) gnutls_x509_trust_list_deinit(list_, 1);
    }
    gnutls_x509_trust_list_t get() const { return list_; }

  private:
    gnutls_x509_trust_list_t list_ = nullptr;
};

// Gives the 32 raw digest bytes, not hex, or an empty string when GnuTLS fails; shownFingerprint
// makes the text.
std::string sha256Of(gnutls_x509_crt_t certificate) {
    std::array<unsigned char, 32> digest{};
    std::size_t size = digest.size();
    if (gnutls_x509_crt_get_fingerprint(certificate, GNUTLS_DIG_SHA256, digest.data(), &size) < 0) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(digest.data()), size);
}

std::string distinguishedName(gnutls_x509_crt_t certificate) {
    gnutls_datum_t name{nullptr, 0};
    if (gnutls_x509_crt_get_dn3(certificate, &name, 0) < 0) return "(no name)";
    std::string text(reinterpret_cast<const char*>(name.data), name.size);
    gnutls_free(name.data);
    return text.empty() ? std::string("(no name)") : text;
}

/// The system's authorities and the folder's own, or the folder's file that
/// holds none that can be read.
std::optional<std::string> addAuthorities(const TrustList& list,
                                          const std::vector<TrustFile>& authorities) {
    gnutls_x509_trust_list_add_system_trust(list.get(), 0, 0);
    for (const TrustFile& file : authorities) {
        // A .crt file is often DER (as a browser exports it), a .pem file
        // PEM; either may be the other.
        const bool pem = file.bytes.find("-----BEGIN") != std::string::npos;
        const gnutls_datum_t data{
            reinterpret_cast<unsigned char*>(const_cast<char*>(file.bytes.data())),
            static_cast<unsigned>(file.bytes.size())};
        const int added = gnutls_x509_trust_list_add_trust_mem(
            list.get(), &data, nullptr, pem ? GNUTLS_X509_FMT_PEM : GNUTLS_X509_FMT_DER, 0, 0);
        // The call returns how many certificates it added, so 0 counts as a failure just as a
        // negative code does.
        if (added <= 0) {
            return "the print server trust " + file.path +
                   " holds no certificate that can be read (PEM or DER)";
        }
    }
    return std::nullopt;
}

/// Why a verification failed, in the program's words.
std::string verificationWords(unsigned status, gnutls_x509_crt_t server, const std::string& name) {
    struct Flag {
        unsigned bit;
        const char* words;
    };
    static constexpr std::array<Flag, 6> kFlags = {{
        {GNUTLS_CERT_UNEXPECTED_OWNER, nullptr},  // worded with the name below
        {GNUTLS_CERT_EXPIRED, "it has expired"},
        {GNUTLS_CERT_NOT_ACTIVATED, "it is not valid yet"},
        {GNUTLS_CERT_REVOKED, "it is revoked"},
        {GNUTLS_CERT_PURPOSE_MISMATCH, "it is not a server's certificate"},
        {GNUTLS_CERT_INSECURE_ALGORITHM, "it is signed with an insecure algorithm"},
    }};
    // Reasons are joined in a fixed order, the issuer first and then the table's: a certificate
    // with an unknown signer that has also expired gives "its issuer is not a trusted authority,
    // it has expired".
    std::string words;
    const auto append = [&words](const std::string& more) {
        words += words.empty() ? more : ", " + more;
    };
    if ((status & GNUTLS_CERT_SIGNER_NOT_FOUND) != 0) {
        // Checking the certificate as its own issuer tells a self-signed one from one whose
        // authority is just not in the list.
        append(gnutls_x509_crt_check_issuer(server, server) != 0
                   ? "it is self-signed"
                   : "its issuer is not a trusted authority");
    }
    for (const Flag& flag : kFlags) {
        if ((status & flag.bit) == 0) continue;
        append(flag.words != nullptr ? std::string(flag.words) : "it is not for " + name);
    }
    // status was not 0 but had no bit listed above; the refusal still needs a reason.
    if (words.empty()) append("it does not verify");
    return words;
}

/// Nothing when `chain` is trusted for `name`, else why not.
std::optional<std::string> whyNotTrusted(Chain& chain, const std::string& name,
                                         const TrustList& list) {
    // GnuTLS checks the server name and the server purpose only because they are passed here; a
    // size of 0 means the string ends at its zero byte.
    std::array<gnutls_typed_vdata_st, 2> data{{
        {GNUTLS_DT_DNS_HOSTNAME, reinterpret_cast<unsigned char*>(const_cast<char*>(name.c_str())),
         0},
        {GNUTLS_DT_KEY_PURPOSE_OID,
         reinterpret_cast<unsigned char*>(const_cast<char*>(GNUTLS_KP_TLS_WWW_SERVER)), 0},
    }};
    unsigned status = 0;
    const int verified = gnutls_x509_trust_list_verify_crt2(
        list.get(), chain.all().data(), static_cast<unsigned>(chain.all().size()), data.data(),
        static_cast<unsigned>(data.size()), 0, &status, nullptr);
    // A negative result means the verification could not be carried out; a certificate that was
    // checked and rejected shows only in the bits of status.
    if (verified < 0) return std::string(gnutls_strerror(verified));
    if (status == 0) return std::nullopt;
    return verificationWords(status, chain.server(), name);
}

}  // namespace

std::string printerTrustFolder() {
    const char* folder = std::getenv("KELVANE_PRINTER_TRUST");
    return folder != nullptr && folder[0] != '\0' ? std::string(folder)
                                                  : std::string(kDefaultPrinterTrust);
}

std::string shownFingerprint(std::string_view bytes) {
    static constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string shown;
    for (const char c : bytes) {
        // Without the cast a byte such as 0xF3 could be negative and index outside kDigits. The
        // bytes 0x0A 0xF3 become "0A:F3".
        const auto byte = static_cast<unsigned char>(c);
        if (!shown.empty()) shown += ':';
        shown += kDigits[byte >> 4];
        shown += kDigits[byte & 0x0f];
    }
    return shown;
}

std::optional<PrinterResult> untrustedServer(http_t* http, const std::string& setting,
                                             std::string& untiedPin) {
    // Cleared before the first return, so no answer leaves a note from an earlier call.
    untiedPin.clear();
    if (http == nullptr || httpIsEncrypted(http) == 0) return std::nullopt;
    std::array<char, HTTP_MAX_HOST> host{};
    httpGetHostname(http, host.data(), static_cast<int>(host.size()));
    const std::string name = certificateName(host.data());
    http_addr_t* address = httpGetAddress(http);
    const int port = address == nullptr ? 0 : httpAddrPort(address);
    const auto refused = [&setting](const std::string& words) {
        return PrinterResult{PrinterCondition::PermissionDenied, setting + ": " + words};
    };
    cups_array_t* copied = nullptr;
    const int failed = httpCopyCredentials(http, &copied);
    const Credentials credentials(copied);
    Chain chain;
    if (failed == 0 && credentials) {
        for (auto* credential = static_cast<http_credential_t*>(cupsArrayFirst(copied));
             credential != nullptr;
             credential = static_cast<http_credential_t*>(cupsArrayNext(copied))) {
            // Stopping at the first unreadable certificate keeps the order: were a bad first one
            // skipped, an issuer's would stand at the front and be pinned and verified as the
            // server's.
            if (!chain.add(*credential)) break;
        }
    }
    if (chain.empty()) return refused("the print server showed no certificate that can be read");

    const std::string folder = printerTrustFolder();
    const TrustFolderContents trust = readTrustFolder(folder);
    if (!trust.problem.empty()) return refused(trust.problem);
    // A file of authorities that cannot be read is refused even when a pin
    // lets this server in: the administrator hears of it at once.
    TrustList list;
    if (const std::optional<std::string> unreadable = addAuthorities(list, trust.authorities)) {
        return refused(*unreadable);
    }
    const std::string pinnedFile = folder + "/" + std::string(kPinnedFileName);
    const std::string fingerprint = sha256Of(chain.server());
    const std::string shown = shownFingerprint(fingerprint);
    if (!fingerprint.empty() && trust.pinned) {
        bool untied = false;
        for (const Pin& pin : pinsOf(trust.pinned->bytes)) {
            if (!pinHolds(pin, shown, name, port)) continue;
            // A pin with a host settles it at once, even after one without a host has matched, so
            // the note about an untied pin is given only when no tied pin holds.
            if (!pin.host.empty()) return std::nullopt;
            untied = true;
        }
        if (untied) {
            untiedPin = untiedPinNote(pinnedFile, shown, pinnedServer(name, port));
            return std::nullopt;
        }
    }
    const std::optional<std::string> why = whyNotTrusted(chain, name, list);
    if (!why) return std::nullopt;
    return refused("the print server's certificate " + distinguishedName(chain.server()) +
                   " (SHA-256 " + shown + ") is not trusted for " + name + ": " + *why +
                   "; to trust it, add the line " + pinnedServer(name, port) + " " + shown +
                   " to " + pinnedFile);
}

}  // namespace kelvane
