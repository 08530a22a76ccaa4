/*
 * Turns the text of a pin list into Pin entries and decides whether one of them admits the
 * certificate a server showed. pinsOf cuts the text into lines and words, and readServer splits a
 * server word into host and port. Fingerprints pass through fingerprintOf both on reading and on
 * comparison, so plain string equality decides in pinHolds. Nothing is kept between calls.
 */
#include "platform/printer/pinned_servers.h"

#include <algorithm>

#include "platform/printer/print_system_setting.h"

namespace kelvane {

namespace {

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/// The fingerprint of a word, in capitals without colons.
std::string fingerprintOf(std::string_view word) {
    std::string pin;
    for (const char c : word) {
        // Only colons and the case of a to f change, so "ab:3f" gives "AB3F"; other characters
        // pass through unchecked.
        if (c == ':') continue;
        pin += (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return pin;
}

/// Whether a word is a whole SHA-256 fingerprint.
bool isWholeFingerprint(std::string_view word) {
    const std::string pin = fingerprintOf(word);
    // The length counts after the colons are gone: 32 pairs joined by 31 colons are 95 characters,
    // of which 64 remain.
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
        // For "[::1]:631" the bracket closes at 4, so the host is "::1" and ":631" is left for the
        // port.
        host = word.substr(1, close - 1);
        const std::string_view after = word.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with(':')) return false;
            port = after.substr(1);
            if (port.empty()) return false;
        }
    } else if (const std::size_t colon = word.rfind(':');
               colon != std::string_view::npos && word.find(':') == colon) {
        // Reached only when the first colon is also the last: "printer:631" splits here, while
        // "fe80::1" stays whole as the host.
        host = word.substr(0, colon);
        port = word.substr(colon + 1);
        if (port.empty()) return false;
    }
    // An empty host in a Pin means every server, so a word such as ":631" must be refused.
    if (host.empty()) return false;
    pin.host = certificateName(host);
    if (!port.empty()) {
        pin.port = portNumber(port);
        // Leaving the port unset instead would make the pin hold for any port.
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

}  // namespace

std::vector<Pin> pinsOf(std::string_view text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    std::vector<Pin> pins;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a final newline `end` is npos, and npos + 1 wraps to 0: the text would never
        // shrink and the loop never end.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const auto nextWord = [&line]() {
            // Counting '\r' as a blank keeps a CRLF line end out of the last word.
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
            // The word is kept whatever its length; one that is no fingerprint simply equals none
            // that is shown.
            pin.fingerprint = fingerprintOf(first);
        }
        pins.push_back(std::move(pin));
    }
    return pins;
}

bool pinHolds(const Pin& pin, std::string_view fingerprint, std::string_view host, int port) {
    if (pin.fingerprint != fingerprintOf(fingerprint)) return false;
    // A pin without a host is accepted before host and port are looked at.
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
    // The brackets keep the port apart from the address: "::1" with 631 becomes "[::1]:631", which
    // readServer splits again.
    const std::string shown = name.find(':') != std::string::npos ? '[' + name + ']' : name;
    return shown + ':' + std::to_string(port);
}

std::string untiedPinNote(const std::string& pinnedFile, const std::string& fingerprint,
                          const std::string& server) {
    return "the pin " + fingerprint + " in " + pinnedFile +
           " holds for every server; to tie it to this one, write its line as " + server + ' ' +
           fingerprint;
}

}  // namespace kelvane
