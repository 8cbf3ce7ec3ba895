/*
 * Tests how the account service address is chosen, from raw text to final setting. The first test
 * covers picking a value out of name = value lines, the second the check on an address, and the
 * third the choice between environment, file and built-in address together with its warning. They
 * share no state beyond the built-in constant.
 */
#include "app/app_settings.h"

#include <gtest/gtest.h>

namespace kestrium {
namespace {

constexpr const char* kBuiltIn = "http://127.0.0.1:54321";

TEST(AppSettings, ReadsNameValueLinesAndSkipsComments) {
    const std::string text =
        "# account_service_url = https://commented.example\n"
        "\n"
        "other = 1\n"
        "  account_service_url =  https://first.example  \n"
        "account_service_url=https://last.example/kestrium\n";
    // The name is set twice in the text, and the last line wins. Spaces around the name and the
    // value are dropped.
    EXPECT_EQ(setting_in(text, "account_service_url"), "https://last.example/kestrium");
    EXPECT_EQ(setting_in(text, "other"), "1");
    // "account" is only the beginning of a name in the text, so this fails if names are matched by
    // prefix.
    EXPECT_EQ(setting_in(text, "account"), std::nullopt);
    EXPECT_EQ(setting_in("#account_service_url = https://a.example", "account_service_url"), std::nullopt);
}

TEST(AppSettings, TakesOnlyAddressesThatCannotBreakOutOfThePolicy) {
    struct Case {
        const char* url;
        bool accepted;
    };
    // The list type is spelled out because a loop cannot deduce it from nested braces.
    for (const auto& [url, accepted] : std::initializer_list<Case>{
             {"https://accounts.example.com", true},
             {"http://127.0.0.1:54321", true},
             {"https://[::1]:8443/kestrium/", true},
             {"https://accounts.example.com/a_b~c.d-e", true},
             {"ftp://accounts.example.com", false},
             {"accounts.example.com", false},
             {"https://", false},
             {"https://:443", false},
             // Each of these would add a source or a directive to connect-src.
             {"https://a.example; script-src *", false},
             {"https://a.example https://evil.example", false},
             {"https://a.example/'unsafe-eval'", false},
             {"https://a.example/\"", false},
             {"https://a.example/?x=1", false},
             {"https://user@a.example", false},
         }) {
        EXPECT_EQ(is_service_address(url), accepted) << url;
    }
}

TEST(AppSettings, EnvironmentBeforeFileBeforeBuildAndBadValuesPassedOver) {
    struct Case {
        std::optional<std::string> environment;
        std::optional<std::string> file;
        std::string chosen;
        bool warned;
    };
    const std::string file_with = "account_service_url = https://file.example\n";
    for (const auto& [environment, file, chosen, warned] : std::initializer_list<Case>{
             {std::nullopt, std::nullopt, kBuiltIn, false},
             {std::nullopt, "# nothing set\n", kBuiltIn, false},
             {std::nullopt, file_with, "https://file.example", false},
             {"https://env.example", file_with, "https://env.example", false},
             {"", file_with, "https://file.example", false},
             {"https://env.example;", file_with, "https://file.example", true},
             {std::nullopt, "account_service_url = javascript:alert(1)\n", kBuiltIn, true},
         }) {
        // Declared inside the loop so that a warning from one case cannot satisfy the next.
        std::string warning;
        EXPECT_EQ(choose_settings(environment, file, kBuiltIn, warning).account_service_url, chosen)
            << environment.value_or("(unset)");
        EXPECT_EQ(!warning.empty(), warned) << warning;
    }
}

}  // namespace
}  // namespace kestrium
