/*
 * Checks the codes, encodings, tokens and password hashes against published vectors and against
 * inputs that must be refused. The clock is passed in as a plain number, so the time limits are
 * tested to the exact second without waiting. Most refusals change one thing from an accepted
 * input, so a failure points at the check that went missing.
 */
#include <gtest/gtest.h>

#include "crypto.h"
#include "jwt.h"
#include "totp.h"

namespace kestrium::account {
namespace {

TEST(Totp, MatchesTheStandardsTestVectors) {
    // RFC 6238, SHA-1 seed; authenticator apps show the last six digits.
    const std::string secret = "12345678901234567890";
    // The times 1111111109 and 1111111111 lie on either side of a step boundary, giving steps
    // 37037036 and 37037037. Three of the codes start with 0, which would be lost if the number
    // were not padded to six digits.
    const struct {
        std::int64_t time;
        const char* code;
    } vectors[] = {
        {59, "287082"}, {1111111109, "081804"}, {1111111111, "050471"}, {1234567890, "005924"}, {2000000000, "279037"}};
    for (const auto& vector : vectors) {
        EXPECT_EQ(totp::code_at(secret, totp::step_at(vector.time)), vector.code) << vector.time;
    }
}

TEST(Totp, AcceptsOneStepOfDriftEitherWayAndNoMore) {
    const std::string secret = "12345678901234567890";
    const std::int64_t now = 1111111111;
    const std::int64_t step = totp::step_at(now);
    for (std::int64_t offset : {-1, 0, 1}) {
        EXPECT_EQ(totp::matching_step(secret, totp::code_at(secret, step + offset), now), step + offset) << offset;
    }
    for (std::int64_t offset : {-2, 2}) {
        EXPECT_FALSE(totp::matching_step(secret, totp::code_at(secret, step + offset), now)) << offset;
    }
    // Five digits are refused on length alone, before a code is computed.
    EXPECT_FALSE(totp::matching_step(secret, "12345", now));
}

TEST(Base32, EncodesTheStandardsVectorsAndRoundTrips) {
    // Six bytes are 48 bits: nine characters take 45 and the tenth holds the last three plus two
    // zero bits.
    EXPECT_EQ(totp::base32_encode("foobar"), "MZXW6YTBOI");
    EXPECT_EQ(totp::base32_encode("f"), "MY");
    EXPECT_EQ(totp::base32_decode("mzxw6ytboi"), "foobar");
    // The digit 1 is not in the Base32 alphabet, so the whole text is refused.
    EXPECT_FALSE(totp::base32_decode("MZ1W"));
    const std::string bytes = random_bytes(20);
    EXPECT_EQ(totp::base32_decode(totp::base32_encode(bytes)), bytes);
}

TEST(Jwt, AcceptsOnlyUnexpiredTokensSignedWithTheKey) {
    const std::string key = random_bytes(32);
    const json claims = {{"sub", "user"}, {"exp", 2000}};
    const std::string token = sign_jwt(claims, key);
    // The expiry itself is already too late: with exp 2000 a token holds at 1999 and fails at
    // 2000.
    EXPECT_EQ(verify_jwt(token, key, 1999), claims);
    EXPECT_FALSE(verify_jwt(token, key, 2000)) << "expired";
    EXPECT_FALSE(verify_jwt(token, random_bytes(32), 1000)) << "another key";

    const auto dot = token.find('.');
    const auto last = token.rfind('.');
    // Keeps the genuine header and signature and swaps only the claims; last points at the second
    // dot, so the substring brings that dot along. The time of 1000 rules out expiry as the reason
    // for refusal.
    const std::string forged_payload =
        token.substr(0, dot) + "." + base64url_encode(R"({"sub":"admin","exp":2000})") + token.substr(last);
    EXPECT_FALSE(verify_jwt(forged_payload, key, 1000)) << "changed claims";
    // The trailing dot leaves the signature part present but empty.
    const std::string unsigned_token =
        base64url_encode(R"({"alg":"none","typ":"JWT"})") + "." + base64url_encode(claims.dump()) + ".";
    EXPECT_FALSE(verify_jwt(unsigned_token, key, 1000)) << "alg none";
    EXPECT_FALSE(verify_jwt("not a token", key, 1000));
}

TEST(Passwords, MatchOnlyTheirOwnHash) {
    const auto hash = hash_password("correct horse battery");
    ASSERT_TRUE(hash);
    EXPECT_TRUE(hash->starts_with("$argon2id$"));
    EXPECT_TRUE(password_matches(*hash, "correct horse battery"));
    EXPECT_FALSE(password_matches(*hash, "correct horse batterY"));
}

TEST(Base64Url, RefusesTheStandardAlphabetAndPadding) {
    // These two bytes encode to "-_8", using both characters that differ from the standard
    // alphabet; the refused inputs below are the same value with "+/" and with padding.
    EXPECT_EQ(base64url_decode(base64url_encode("\xfb\xff")), "\xfb\xff");
    EXPECT_FALSE(base64url_decode("+/8"));
    EXPECT_FALSE(base64url_decode("-_8="));
}

}  // namespace
}  // namespace kestrium::account
