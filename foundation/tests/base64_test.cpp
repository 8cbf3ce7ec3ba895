#include <gtest/gtest.h>

#include <random>

#include "foundation/base64.h"

namespace kestrium {
namespace {

TEST(Base64, EncodesWithCanonicalPadding) {
    const struct {
        std::string bytes, text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64::encode(c.bytes), c.text);
        EXPECT_EQ(base64::decode(c.text), c.bytes) << c.text;
        EXPECT_EQ(base64::decoded_size(c.text), c.bytes.size()) << c.text;
    }
}

TEST(Base64, RefusesAnythingButStrictStandardBase64) {
    const char* refused[] = {
        "Zg",           // padding missing
        "Zg=",          // padding short
        "Zh==",         // unused bits set: not canonical
        "Zm9=",         // unused bits set with one pad
        "Zm9v\n",       // white space
        " Zm9v",        // white space
        "Zm 9v",        // white space inside
        "Zm-_",         // URL-safe alphabet
        "Z===",         // too much padding
        "====",         // padding alone
        "Zg==Zm9v",     // padding before the end
        "Zm=v",         // padding inside a group
        "Zm9v=",        // length not a multiple of four
        "Zm9\xc3\xa9",  // non-ASCII
    };
    for (const char* text : refused) {
        EXPECT_FALSE(base64::decode(text)) << text;
        EXPECT_FALSE(base64::decoded_size(text)) << text;
    }
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
    std::mt19937 random(7);
    for (std::size_t length = 0; length < 300; ++length) {
        std::string bytes(length, '\0');
        for (auto& byte : bytes) byte = static_cast<char>(random() & 0xFF);
        const auto text = base64::encode(bytes);
        ASSERT_EQ(base64::decode(text), bytes);
        ASSERT_EQ(base64::decoded_size(text), length);
    }
}

}  // namespace
}  // namespace kestrium
