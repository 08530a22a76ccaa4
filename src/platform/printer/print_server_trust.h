#pragma once

#include <cups/http.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/printer_device.h"
#include "platform/printer/pinned_servers.h"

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

/// A SHA-256 fingerprint as it is shown: pairs of capital hex digits between
/// colons.
std::string shownFingerprint(std::string_view bytes);

/// Whether the server at the far end of `http` may be given labels. A
/// connection without TLS is not asked about. A TLS server is trusted when the
/// certificate it showed is pinned for the server (its host and port), or when it chains to an
/// authority of the system or of the trust folder and is valid now for the name the connection was
/// made to. An unsafe trust folder trusts no server. libcups makes the TLS connection but takes any
/// certificate, so the decision is made here, before any request. Nothing when the server is
/// trusted; else the refusal, as PermissionDenied, naming the certificate, its
/// fingerprint and how to pin it. A server let in by a pin without a host
/// gets `untiedPin` set to what the check says of that pin (untiedPinNote);
/// any other answer clears it.
std::optional<PrinterResult> untrustedServer(http_t* http, const std::string& setting,
                                             std::string& untiedPin);

}  // namespace kelvane
