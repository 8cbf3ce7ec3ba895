/*
 * Sends addresses of several schemes to the open_url command and checks both the reply and whether
 * the opener was called.
 */
#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "support/host_fixture.h"

namespace kestrium {
namespace {

TEST(OpenUrl, OpensOnlyWebAuthenticatorAndMailAddresses) {
    testing::HostFixture fixture;
    const struct {
        const char* url;
        bool opens;
    } cases[] = {
        {"https://vercel.com/signup", true},
        {"http://127.0.0.1:8080/legal", true},
        {"otpauth://totp/Kestrium:ann%40example.com?secret=ABC&issuer=Kestrium", true},
        {"mailto:support@example.com", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https://example.com/a b", false},
        {"ms-settings:privacy", false},
    };
    for (const auto& c : cases) {
        // The fixture is shared by all cases, so earlier calls are dropped before each one.
        fixture.opener->calls.clear();
        const auto result = fixture.call("plugin:opener|open_url", {{"url", c.url}});
        EXPECT_EQ(result.ok(), c.opens) << c.url;
        // A refused address must not reach the opener at all. That includes a web address with no
        // host or with a space in it.
        EXPECT_EQ(fixture.opener->calls.size(), c.opens ? 1u : 0u) << c.url;
        if (!c.opens) {
            EXPECT_EQ(result.error(), "That address can't be opened.") << c.url;
        }
    }
}

}  // namespace
}  // namespace kestrium
