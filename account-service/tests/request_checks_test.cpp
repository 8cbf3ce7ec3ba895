/*
 * Checks the request parsing helpers and the attempt limiter directly, without a running service.
 * The parsing tests are tables of inputs with the expected outcome, placed on both sides of each
 * limit. The limiter test is one sequence in which each step depends on the attempts taken before
 * it.
 */
#include <gtest/gtest.h>

#include "attempt_limiter.h"
#include "request_checks.h"

namespace kestrium::account {
namespace {

// The limit is 64 levels, the outer object included: one brace plus 63 brackets is read, one brace
// plus 64 is too deep. Brackets inside strings don't count, even after an escaped quote. In the
// case with 30 and 60 opening brackets, the 40 closing ones between them keep the depth under the
// limit, so it is refused as malformed instead.
TEST(RequestChecks, BoundsNestingOutsideStringsOnly) {
    enum class Read { object, too_deep, refused };
    const std::string in_member = "{\"a\":";
    const struct {
        std::string text;
        Read read;
    } cases[] = {
        {in_member + std::string(63, '[') + std::string(63, ']') + "}", Read::object},
        {in_member + std::string(64, '[') + std::string(64, ']') + "}", Read::too_deep},
        {std::string(65, '[') + std::string(65, ']'), Read::too_deep},
        {std::string(100'000, '{'), Read::too_deep},
        {in_member + "\"" + std::string(1000, '[') + "\"}", Read::object},
        {R"({"a": ["\"[[[[", {"a": [1]}]})", Read::object},
        {std::string(30, '[') + std::string(40, ']') + std::string(60, '['), Read::refused},
        {"{\"a\":", Read::refused},
        {"", Read::refused},
        {"[1]", Read::refused},
    };
    for (const auto& c : cases) {
        const auto read = read_json_object(c.text);
        // Both kinds of refusal carry status 400, so only the message tells them apart.
        const Read outcome = read                                                            ? Read::object
                             : read.error().message.find("levels deep") != std::string::npos ? Read::too_deep
                                                                                             : Read::refused;
        EXPECT_EQ(outcome, c.read) << c.text.substr(0, 80);
        if (!read) {
            EXPECT_EQ(read.error().status, 400);
        }
    }
    EXPECT_EQ((*read_json_object(R"({"a":[{"b":"[["}]})"))["a"][0]["b"], "[[");
}

TEST(RequestChecks, AcceptsOnlyAddressShapedText) {
    // Surrounding whitespace is trimmed and letters are lowered before the comparison. The longest
    // accepted address has 64 + 1 + 185 + 4 = 254 bytes; one more is refused. The NUL case passes
    // its length of 15 explicitly, since the text would otherwise end at the NUL. The bytes c2 9f
    // encode a control character and are refused, while the two-byte letter in the next case is
    // kept.
    const struct {
        std::string raw;
        std::optional<std::string> address;
    } cases[] = {
        {" Pat@Example.COM\n", "pat@example.com"},
        {"p@e.co", "p@e.co"},
        {std::string(64, 'a') + "@" + std::string(185, 'b') + ".com",
         std::string(64, 'a') + "@" + std::string(185, 'b') + ".com"},
        {std::string(64, 'a') + "@" + std::string(186, 'b') + ".com", std::nullopt},
        {std::string("a\0b@example.com", 15), std::nullopt},
        {"a\x1f@example.com", std::nullopt},
        {"a\x7f@example.com", std::nullopt},
        {"a\xc2\x9f@example.com", std::nullopt},
        {"j\xc3\xbcrgen@example.com", "j\xc3\xbcrgen@example.com"},
        {"a b@example.com", std::nullopt},
        {"a@b@example.com", std::nullopt},
        {"@example.com", std::nullopt},
        {"a@.com", std::nullopt},
        {"a@example.", std::nullopt},
        {"a@example", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(email_address(c.raw), c.address) << c.raw.substr(0, 80);
}

// An unknown column and an unsupported expression get different error codes. "eq." with nothing
// after it is a valid comparison with the empty string.
TEST(RequestChecks, ReadsOnlyEqualityFiltersOnKnownColumns) {
    const std::set<std::string> columns = {"id", "version"};
    const struct {
        const char* column;
        const char* expression;
        const char* error_code;  // nullptr: read
    } cases[] = {
        {"id", "eq.abc", nullptr}, {"version", "eq.", nullptr},    {"id", "neq.abc", "PGRST100"},
        {"id", "abc", "PGRST100"}, {"id", "in.(a,b)", "PGRST100"}, {"owner", "eq.abc", "42703"},
    };
    for (const auto& c : cases) {
        const auto filter = read_row_filter("t", c.column, c.expression, columns);
        if (c.error_code) {
            ASSERT_FALSE(filter) << c.column << "=" << c.expression;
            EXPECT_EQ(filter.error().code, c.error_code);
            EXPECT_EQ(filter.error().status, 400);
        } else {
            ASSERT_TRUE(filter) << c.column << "=" << c.expression;
            // The three characters dropped are the "eq." prefix, so "eq.abc" gives "abc".
            EXPECT_EQ(filter->value, std::string(c.expression).substr(3));
        }
    }
}

TEST(AttemptLimiter, ReservesReleasesAndKeepsABoundedNumberOfKeys) {
    // Two attempts for a key within 15 minutes, and at most three keys remembered.
    AttemptLimiter limiter(2, std::chrono::minutes(15), 3);
    EXPECT_TRUE(limiter.reserve("a"));
    EXPECT_TRUE(limiter.reserve("a"));
    EXPECT_FALSE(limiter.reserve("a")) << "two attempts taken";
    limiter.release("a");
    EXPECT_TRUE(limiter.reserve("a")) << "a released attempt is given back";
    limiter.forget("a");
    EXPECT_EQ(limiter.keys(), 0u);

    // The keys share a megabyte of text and differ only in their last character. If they were told
    // apart by their beginning alone, the third reservation would already be refused.
    for (const char* key : {"k1", "k2", "k3", "k4", "k5"})
        EXPECT_TRUE(limiter.reserve(std::string(1 << 20, 'x') + key));
    EXPECT_EQ(limiter.keys(), 3u) << "the oldest keys make room";
    // The loop took the first attempt for k5, so this is its second and the next one is over the
    // limit.
    EXPECT_TRUE(limiter.reserve(std::string(1 << 20, 'x') + "k5"));
    EXPECT_FALSE(limiter.reserve(std::string(1 << 20, 'x') + "k5")) << "a kept key still counts";
}

}  // namespace
}  // namespace kestrium::account
