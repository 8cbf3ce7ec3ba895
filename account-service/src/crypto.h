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

// How many cores this process may run on (its affinity mask).
int cores_available();
// How many password hashes (and checks) run at once; the rest wait their
// turn. At least one.
void set_hashing_slots(int count);
int hashing_slot_count();
// The most that ran at once since the last call.
int take_hashing_peak();

// Argon2id in libsodium's self-describing string form. Hashing takes tens of
// milliseconds and tens of megabytes, so only as many as there are slots run
// at once.
std::optional<std::string> hash_password(std::string_view password);
bool password_matches(std::string_view stored_hash, std::string_view password);

}  // namespace kestrium::account
