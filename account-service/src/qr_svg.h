#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrium::account {

// The text as a QR code drawn in SVG (one square per dark module, with the
// four-module quiet zone scanners need); nullopt when it does not fit.
std::optional<std::string> qr_svg(std::string_view text);

}  // namespace kestrium::account
