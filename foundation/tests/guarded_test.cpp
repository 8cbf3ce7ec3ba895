/*
 * Checks that a callback which throws while holding a guarded value shuts out the callers after
 * it.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "foundation/guarded.h"

namespace kestrium {
namespace {

TEST(Guarded, AFailedHolderPoisonsTheValueForEveryLaterHolder) {
    Guarded<int> value(1);
    EXPECT_EQ(value.with([](int& v) { return ++v; }), 2);
    EXPECT_THROW(value.with([](int& v) {
        v = 99;  // half-done work the next holder must not see
        throw std::runtime_error("failed while holding");
    }),
                 std::runtime_error);
    EXPECT_TRUE(value.poisoned());
    EXPECT_FALSE(value.with([](int& v) { return v; }).has_value());
    // A callback that returns nothing still yields a result to test, so its refusal shows too.
    EXPECT_FALSE(value.with([](int&) {}).has_value());
}

}  // namespace
}  // namespace kestrium
