/*
 * Turns a shared secret and a time into six-digit codes and checks the codes handed back. A Unix
 * time becomes a 30-second step, HMAC-SHA-1 keyed with the secret runs over that step, and four
 * digest bytes shrink to six digits; checking repeats this for the neighbouring steps. The code
 * functions work on raw secret bytes, whereas the URI builder wants Base32 text, so a secret kept
 * as text has to be decoded first.
 */
#include "totp.h"

#include <array>
#include <cctype>
#include <cstdio>

#include "crypto.h"

namespace kestrium::account::totp {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

std::string uri_component(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '@') {
            out.push_back(static_cast<char>(c));
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

}  // namespace

std::string base32_encode(std::string_view bytes) {
    std::string text;
    unsigned buffer = 0;
    int bits = 0;
    for (unsigned char byte : bytes) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            text.push_back(alphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    // One to four bits can be left over, and zeros fill them up to a last character. For "f"
    // (01100110) the loop emits 01100 as M, and the remaining 110 becomes 11000, Y.
    if (bits > 0) text.push_back(alphabet[(buffer << (5 - bits)) & 31]);
    return text;
}

std::optional<std::string> base32_decode(std::string_view text) {
    std::string bytes;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        const auto index = alphabet.find(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        if (index == std::string_view::npos) return std::nullopt;
        buffer = (buffer << 5) | static_cast<unsigned>(index);
        bits += 5;
        if (bits >= 8) {
            bytes.push_back(static_cast<char>((buffer >> (bits - 8)) & 0xff));
            bits -= 8;
        }
    }
    // Fewer than eight bits left at the end are dropped, as they are the encoder's zero fill.
    // Empty text gives empty bytes, not nullopt.
    return bytes;
}

std::string code_at(std::string_view secret, std::int64_t step) {
    std::array<char, 8> counter{};
    // Fills from the end so that the step is hashed as a big-endian 64-bit counter.
    for (int i = 7; i >= 0; --i) {
        counter[static_cast<std::size_t>(i)] = static_cast<char>(step & 0xff);
        step >>= 8;
    }
    const std::string digest = hmac_sha1(secret, std::string_view(counter.data(), counter.size()));
    // The offset is 0 to 15, so offset + 3 is at most 18 and stays inside the 20-byte SHA-1
    // digest.
    const auto offset = static_cast<std::size_t>(digest.back() & 0x0f);
    const std::uint32_t binary = (static_cast<std::uint32_t>(digest[offset] & 0x7f) << 24) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(digest[offset + 1])) << 16) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(digest[offset + 2])) << 8) |
                                 static_cast<std::uint32_t>(static_cast<unsigned char>(digest[offset + 3]));
    char code[8];
    std::snprintf(code, sizeof code, "%06u", binary % 1000000U);
    return code;
}

std::int64_t step_at(std::int64_t unix_seconds) { return unix_seconds / 30; }

std::optional<std::int64_t> matching_step(std::string_view secret, std::string_view code, std::int64_t unix_seconds) {
    if (code.size() != 6) return std::nullopt;
    const std::int64_t now = step_at(unix_seconds);
    // The current step is tried first, then the earlier one, then the later one.
    for (std::int64_t step : {now, now - 1, now + 1}) {
        if (equal_in_constant_time(code_at(secret, step), code)) return step;
    }
    return std::nullopt;
}

std::string otpauth_uri(std::string_view issuer, std::string_view account, std::string_view base32_secret) {
    return "otpauth://totp/" + uri_component(issuer) + ":" + uri_component(account) +
           "?secret=" + std::string(base32_secret) + "&issuer=" + uri_component(issuer);
}

}  // namespace kestrium::account::totp
