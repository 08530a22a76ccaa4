#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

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

/// Whether `pin` holds for a certificate of the fingerprint `fingerprint`
/// (shown with colons or not) that the server `host` (as certificateName
/// gives it) showed on `port`: a host compared without regard to case.
bool pinHolds(const Pin& pin, std::string_view fingerprint, std::string_view host, int port);

/// The name a server's certificate is checked against: the host the
/// connection was made to, without an IPv6 address's zone (fe80::1%lo, as
/// libcups may write it fe80::1+lo, is fe80::1).
std::string certificateName(std::string_view host);

/// The server as a pin line names it: HOST:PORT, [IPv6]:PORT.
std::string pinnedServer(std::string_view host, int port);

/// What the check says of a pin without a host in `pinnedFile` that let the
/// server `server` (HOST:PORT, as pinnedServer gives it) in with the
/// certificate `fingerprint` (as shown): it holds for every server, and the
/// line that ties it to this one.
std::string untiedPinNote(const std::string& pinnedFile, const std::string& fingerprint,
                          const std::string& server);

}  // namespace kelvane
