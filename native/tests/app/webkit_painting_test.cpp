#include "app/webkit_painting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kestrium {
namespace {

class CpuPainting : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* value = std::getenv(cpu_painting_variable)) saved_ = value;
    }
    void TearDown() override {
        if (saved_)
            ::setenv(cpu_painting_variable, saved_->c_str(), 1);
        else
            ::unsetenv(cpu_painting_variable);
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(CpuPainting, IsAskedForWhenNothingSaysOtherwise) {
    ::unsetenv(cpu_painting_variable);
    paint_pages_on_the_cpu();
    ASSERT_NE(std::getenv(cpu_painting_variable), nullptr);
    EXPECT_STREQ(std::getenv(cpu_painting_variable), "1");
}

TEST_F(CpuPainting, KeepsAValueSomeoneChose) {
    ::setenv(cpu_painting_variable, "0", 1);
    paint_pages_on_the_cpu();
    EXPECT_STREQ(std::getenv(cpu_painting_variable), "0");
}

}  // namespace
}  // namespace kestrium
