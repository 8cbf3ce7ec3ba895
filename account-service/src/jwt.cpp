/*
 * Signs and checks HS256 tokens: three base64url parts joined by dots, with the HMAC taken over
 * the first two and the dot between them. Checking goes from the signature, computed over the text
 * as received, to the algorithm and then the expiry, so no JSON is parsed from a token whose
 * signature does not match.
 */
#include "jwt.h"

#include "crypto.h"

namespace kestrium::account {

std::string sign_jwt(const json& claims, std::string_view secret) {
    const std::string header = base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
    const std::string signed_part = header + "." + base64url_encode(claims.dump());
    return signed_part + "." + base64url_encode(hmac_sha256(secret, signed_part));
}

std::optional<json> verify_jwt(std::string_view token, std::string_view secret, std::int64_t now) {
    const auto first = token.find('.');
    const auto last = token.rfind('.');
    if (first == std::string_view::npos || first == last) return std::nullopt;
    const std::string_view signed_part = token.substr(0, last);
    const auto signature = base64url_decode(token.substr(last + 1));
    if (!signature || !equal_in_constant_time(*signature, hmac_sha256(secret, signed_part))) return std::nullopt;
    const auto header = base64url_decode(token.substr(0, first));
    const auto payload = base64url_decode(token.substr(first + 1, last - first - 1));
    if (!header || !payload) return std::nullopt;
    // With exceptions turned off, malformed JSON gives a discarded value, which the is_object()
    // checks below refuse.
    const json header_json = json::parse(*header, nullptr, false);
    json claims = json::parse(*payload, nullptr, false);
    if (!header_json.is_object() || header_json.value("alg", "") != "HS256" || !claims.is_object()) return std::nullopt;
    // The expiry second itself is already too late: a token with exp 1000 passes at now 999 and
    // fails at 1000.
    if (!claims.contains("exp") || !claims["exp"].is_number_integer() || claims["exp"].get<std::int64_t>() <= now) {
        return std::nullopt;
    }
    return claims;
}

}  // namespace kestrium::account
