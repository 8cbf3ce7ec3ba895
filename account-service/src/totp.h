#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrium::account::totp {

// RFC 4648 Base32 without padding, the form authenticator apps read.
std::string base32_encode(std::string_view bytes);
std::optional<std::string> base32_decode(std::string_view text);

// The 6-digit code of a secret for a 30-second time step (RFC 6238, SHA-1).
std::string code_at(std::string_view secret, std::int64_t step);
std::int64_t step_at(std::int64_t unix_seconds);

// The step whose code matches, looking one step either side of now to allow
// for clock drift; nullopt when none does.
std::optional<std::int64_t> matching_step(std::string_view secret, std::string_view code, std::int64_t unix_seconds);

// otpauth://totp/ISSUER:ACCOUNT?secret=...&issuer=ISSUER
std::string otpauth_uri(std::string_view issuer, std::string_view account, std::string_view base32_secret);

}  // namespace kestrium::account::totp
