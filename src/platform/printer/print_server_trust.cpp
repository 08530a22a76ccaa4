#include "platform/printer/print_server_trust.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

#include "platform/printer/print_system_setting.h"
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
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;
    ~Chain() {
        for (gnutls_x509_crt_t certificate : certificates_) gnutls_x509_crt_deinit(certificate);
    }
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
        if (list_ != nullptr) gnutls_x509_trust_list_deinit(list_, 1);
    }
    gnutls_x509_trust_list_t get() const { return list_; }

  private:
    gnutls_x509_trust_list_t list_ = nullptr;
};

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
        if (added <= 0) {
            return "the print server trust " + file.path +
                   " holds no certificate that can be read (PEM or DER)";
        }
    }
    return std::nullopt;
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/// The fingerprint of a word, in capitals without colons.
std::string fingerprintOf(std::string_view word) {
    std::string pin;
    for (const char c : word) {
        if (c == ':') continue;
        pin += (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return pin;
}

/// Whether a word is a whole SHA-256 fingerprint.
bool isWholeFingerprint(std::string_view word) {
    const std::string pin = fingerprintOf(word);
    return pin.size() == 64 && std::all_of(pin.begin(), pin.end(), isHex);
}

/// HOST[:PORT] of a pin line: [IPv6] with its port after the bracket; a bare
/// IPv6 address (more than one colon) has no port.
bool readServer(std::string_view word, Pin& pin) {
    std::string_view host = word;
    std::string_view port;
    if (word.starts_with('[')) {
        const std::size_t close = word.find(']');
        if (close == std::string_view::npos) return false;
        host = word.substr(1, close - 1);
        const std::string_view after = word.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with(':')) return false;
            port = after.substr(1);
            if (port.empty()) return false;
        }
    } else if (const std::size_t colon = word.rfind(':');
               colon != std::string_view::npos && word.find(':') == colon) {
        host = word.substr(0, colon);
        port = word.substr(colon + 1);
        if (port.empty()) return false;
    }
    if (host.empty()) return false;
    pin.host = certificateName(host);
    if (!port.empty()) {
        pin.port = portNumber(port);
        if (!pin.port) return false;
    }
    return true;
}

std::string lowered(std::string_view text) {
    std::string low(text);
    for (char& c : low) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return low;
}

std::mutex untiedMutex;
std::vector<UntiedPinUse> untiedUses;
std::set<std::string> untiedTold;

void noteUntiedPin(const std::string& pinnedFile, const std::string& shown,
                   const std::string& server) {
    const std::lock_guard<std::mutex> lock(untiedMutex);
    if (!untiedTold.insert(pinnedFile + ' ' + shown + ' ' + server).second) return;
    untiedUses.push_back(UntiedPinUse{pinnedFile, shown, server + ' ' + shown});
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
    std::string words;
    const auto append = [&words](const std::string& more) {
        words += words.empty() ? more : ", " + more;
    };
    if ((status & GNUTLS_CERT_SIGNER_NOT_FOUND) != 0) {
        append(gnutls_x509_crt_check_issuer(server, server) != 0
                   ? "it is self-signed"
                   : "its issuer is not a trusted authority");
    }
    for (const Flag& flag : kFlags) {
        if ((status & flag.bit) == 0) continue;
        append(flag.words != nullptr ? std::string(flag.words) : "it is not for " + name);
    }
    if (words.empty()) append("it does not verify");
    return words;
}

/// Nothing when `chain` is trusted for `name`, else why not.
std::optional<std::string> whyNotTrusted(Chain& chain, const std::string& name,
                                         const TrustList& list) {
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

std::vector<Pin> pinsOf(std::string_view text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    std::vector<Pin> pins;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const auto nextWord = [&line]() {
            const std::size_t start = line.find_first_not_of(" \t\r");
            if (start == std::string_view::npos) {
                line = {};
                return std::string_view();
            }
            line.remove_prefix(start);
            const std::string_view word = line.substr(0, line.find_first_of(" \t\r"));
            line.remove_prefix(word.size());
            return word;
        };
        const std::string_view first = nextWord();
        if (first.empty() || first[0] == '#') continue;
        const std::string_view second = nextWord();
        Pin pin;
        if (isWholeFingerprint(second)) {
            // A server whose name cannot be read pins nothing, rather than
            // every server.
            if (!readServer(first, pin)) continue;
            pin.fingerprint = fingerprintOf(second);
        } else {
            pin.fingerprint = fingerprintOf(first);
        }
        pins.push_back(std::move(pin));
    }
    return pins;
}

bool pinHolds(const Pin& pin, std::string_view host, int port) {
    if (pin.host.empty()) return true;
    if (lowered(pin.host) != lowered(host)) return false;
    return !pin.port || *pin.port == port;
}

std::string certificateName(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    // Only an IPv6 address has a zone; a name has no colon.
    if (host.find(':') != std::string_view::npos) host = host.substr(0, host.find_first_of("%+"));
    return std::string(host);
}

std::string pinnedServer(std::string_view host, int port) {
    const std::string name = certificateName(host);
    const std::string shown = name.find(':') != std::string::npos ? '[' + name + ']' : name;
    return shown + ':' + std::to_string(port);
}

std::vector<UntiedPinUse> takeUntiedPinUses() {
    const std::lock_guard<std::mutex> lock(untiedMutex);
    std::vector<UntiedPinUse> taken;
    taken.swap(untiedUses);
    return taken;
}

std::string shownFingerprint(std::string_view bytes) {
    static constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string shown;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (!shown.empty()) shown += ':';
        shown += kDigits[byte >> 4];
        shown += kDigits[byte & 0x0f];
    }
    return shown;
}

std::optional<PrinterResult> untrustedServer(http_t* http, const std::string& setting) {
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
    const std::string plain = fingerprintOf(shown);
    if (!fingerprint.empty() && trust.pinned) {
        bool untied = false;
        for (const Pin& pin : pinsOf(trust.pinned->bytes)) {
            if (pin.fingerprint != plain || !pinHolds(pin, name, port)) continue;
            if (!pin.host.empty()) return std::nullopt;
            untied = true;
        }
        if (untied) {
            noteUntiedPin(pinnedFile, shown, pinnedServer(name, port));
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
