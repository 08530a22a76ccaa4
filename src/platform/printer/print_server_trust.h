#pragma once

#include <cups/http.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/printer_device.h"

namespace kelvane {

/// The folder where a site keeps the print servers' certificates that it
/// trusts: KELVANE_PRINTER_TRUST when it is set, else kDefaultPrinterTrust.
/// Its `pinned` file holds certificates trusted by their SHA-256 fingerprint,
/// each for the server a line names; each *.pem or *.crt file (PEM or DER)
/// holds authorities trusted beside the system's. It is read only when it is
/// safe (readTrustFolder).
inline constexpr std::string_view kDefaultPrinterTrust = "/etc/kelvane/printer-trust";
inline constexpr std::string_view kPinnedFileName = "pinned";
std::string printerTrustFolder();

/// A line of the `pinned` file: `HOST[:PORT] SHA256`, the certificate that
/// the server HOST (on PORT, or on any port) may show. A line of the
/// fingerprint alone, as 1.3.0 wrote them, holds for every server. Words
/// after the fingerprint are the administrator's note.
struct Pin {
    std::string host;                   ///< empty: every server; IPv6 without brackets
    std::optional<std::uint16_t> port;  ///< nothing: any port of the host
    std::string fingerprint;            ///< capital hex digits, no colons
};

/// The pins of a `pinned` file's text: blank lines and lines that begin with
/// '#' hold none; a UTF-8 byte order mark before the first line is not part
/// of it. A line is read as HOST[:PORT] SHA256 when its second word is a
/// whole SHA-256 fingerprint (64 hex digits, colons between pairs or not),
/// else as a fingerprint alone; colons are left out, letters in capitals.
std::vector<Pin> pinsOf(std::string_view text);

/// Whether `pin` holds for the server `host` (as certificateName gives it) on
/// `port`: a host compared without regard to case.
bool pinHolds(const Pin& pin, std::string_view host, int port);

/// The name a server's certificate is checked against: the host the
/// connection was made to, without an IPv6 address's zone (fe80::1%lo, as
/// libcups may write it fe80::1+lo, is fe80::1).
std::string certificateName(std::string_view host);

/// The server as a pin line names it: HOST:PORT, [IPv6]:PORT.
std::string pinnedServer(std::string_view host, int port);

/// A SHA-256 fingerprint as it is shown: pairs of capital hex digits between
/// colons.
std::string shownFingerprint(std::string_view bytes);

/// A pin without a host that let a server in: what the check says of it.
struct UntiedPinUse {
    std::string pinnedFile;
    std::string fingerprint;  ///< as shown
    std::string tiedLine;     ///< the line that would tie it to the server
};

/// The uses of pins without a host since the last call, each server's once:
/// --check tells the administrator that such a pin holds for every server.
std::vector<UntiedPinUse> takeUntiedPinUses();

/// Whether the server at the far end of `http` may be given labels. A
/// connection without TLS is not asked about. A TLS server is trusted when the
/// certificate it showed is pinned for the server (its host and port), or when it chains to an
/// authority of the system or of the trust folder and is valid now for the name the connection was
/// made to. An unsafe trust folder trusts no server. libcups makes the TLS connection but takes any
/// certificate, so the decision is made here, before any request. Nothing when the server is
/// trusted; else the refusal, as PermissionDenied, naming the certificate, its
/// fingerprint and how to pin it.
std::optional<PrinterResult> untrustedServer(http_t* http, const std::string& setting);

}  // namespace kelvane
