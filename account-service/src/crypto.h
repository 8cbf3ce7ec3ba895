#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrium::account {

// Bytes from the system's secure random source.
std::string random_bytes(std::size_t count);
// count characters drawn uniformly from alphabet.
std::string random_text(std::size_t count, std::string_view alphabet);
// A random version-4 UUID in its usual lower-case text form.
std::string random_uuid();

std::string hex(std::string_view bytes);
std::string sha256(std::string_view bytes);
std::string hmac_sha256(std::string_view key, std::string_view message);
std::string hmac_sha1(std::string_view key, std::string_view message);
bool equal_in_constant_time(std::string_view a, std::string_view b);

std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

// Argon2id in libsodium's self-describing string form. Hashing takes tens of
// milliseconds and tens of megabytes, so only a few run at once; the rest
// wait their turn.
std::optional<std::string> hash_password(std::string_view password);
bool password_matches(std::string_view stored_hash, std::string_view password);

}  // namespace kestrium::account
