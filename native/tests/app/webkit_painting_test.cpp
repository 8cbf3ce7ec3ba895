#include "app/webkit_painting.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "support/temp_dir.h"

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

TEST_F(CpuPainting, KeepsAnEmptyValueSomeoneSet) {
    ::setenv(cpu_painting_variable, "", 1);
    paint_pages_on_the_cpu();
    ASSERT_NE(std::getenv(cpu_painting_variable), nullptr);
    EXPECT_STREQ(std::getenv(cpu_painting_variable), "");
}

// What a program the app opens (a browser, a word processor, WebKitGTK's
// own among them) finds in its environment: the user's choice, not the app's.
struct OtherProgramCase {
    const char* name;
    const char* before;  // nullptr: unset when the app starts
    const char* seen;    // nullptr: unset in the program
};

class OtherPrograms : public CpuPainting, public ::testing::WithParamInterface<OtherProgramCase> {};

std::optional<std::string> variable_in(GAppLaunchContext* context) {
    char** environment = g_app_launch_context_get_environment(context);
    std::optional<std::string> value;
    if (const char* found = g_environ_getenv(environment, cpu_painting_variable)) value = found;
    g_strfreev(environment);
    return value;
}

TEST_P(OtherPrograms, StartWithTheUsersOwnChoiceOfPainting) {
    const auto& c = GetParam();
    if (c.before)
        ::setenv(cpu_painting_variable, c.before, 1);
    else
        ::unsetenv(cpu_painting_variable);
    paint_pages_on_the_cpu();
    GAppLaunchContext* context = launch_context_for_other_programs();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(variable_in(context), c.seen ? std::optional<std::string>(c.seen) : std::nullopt);

    // A program really started through that context, as the opener starts one.
    testing::TempDir folder;
    const auto report = folder.path() / "seen";
    const std::string command = "sh -c 'printf %s \"${" + std::string(cpu_painting_variable) + "-unset}\" > " +
                                (folder.path() / "partial").string() + " && mv " +
                                (folder.path() / "partial").string() + " " + report.string() + "'";
    GError* error = nullptr;
    GAppInfo* program =
        g_app_info_create_from_commandline(command.c_str(), "painting check", G_APP_INFO_CREATE_NONE, &error);
    ASSERT_NE(program, nullptr) << (error ? error->message : "");
    ASSERT_TRUE(g_app_info_launch(program, nullptr, context, &error)) << (error ? error->message : "");
    g_object_unref(program);
    g_object_unref(context);
    for (int wait = 0; wait < 3000 && !std::filesystem::exists(report); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string seen;
    std::getline(std::ifstream(report), seen);
    EXPECT_EQ(seen, c.seen ? c.seen : "unset");
}

INSTANTIATE_TEST_SUITE_P(Launches, OtherPrograms,
                         ::testing::Values(OtherProgramCase{"set_by_the_app", nullptr, nullptr},
                                           OtherProgramCase{"set_by_the_user", "0", "0"},
                                           OtherProgramCase{"set_empty_by_the_user", "", ""},
                                           OtherProgramCase{"set_on_by_the_user", "1", "1"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrium
