#pragma once

#include <cups/http.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/printer_device.h"

namespace kelvane {

/// The folder where a site keeps the print servers' certificates that it
/// trusts: KELVANE_PRINTER_TRUST when it is set, else kDefaultPrinterTrust.
/// Its `pinned` file holds certificates trusted by their SHA-256 fingerprint,
/// one a line; each *.pem or *.crt file holds authorities trusted beside the
/// system's.
inline constexpr std::string_view kDefaultPrinterTrust = "/etc/kelvane/printer-trust";
inline constexpr std::string_view kPinnedFileName = "pinned";
std::string printerTrustFolder();

/// The fingerprints in the text of a `pinned` file: the first word of each
/// line, colons left out, in capitals; blank lines and lines that begin with
/// '#' hold none.
std::vector<std::string> pinnedFingerprints(std::string_view text);

/// A SHA-256 fingerprint as it is shown: pairs of capital hex digits between
/// colons.
std::string shownFingerprint(std::string_view bytes);

/// Whether the server at the far end of `http` may be given labels. A
/// connection without TLS is not asked about. A TLS server is trusted when the
/// certificate it showed is pinned, or when it chains to an authority of the
/// system or of the trust folder and is valid now for the name the connection
/// was made to. libcups makes the TLS connection but takes any certificate, so
/// the decision is made here, before any request. Nothing when the server is
/// trusted; else the refusal, as PermissionDenied, naming the certificate, its
/// fingerprint and how to pin it.
std::optional<PrinterResult> untrustedServer(http_t* http, const std::string& setting);

}  // namespace kelvane
