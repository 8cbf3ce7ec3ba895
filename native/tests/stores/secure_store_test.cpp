// Against the real Secret Service of the session bus: scripts/test runs the
// native tests inside a private D-Bus session with an unlocked
// gnome-keyring.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/credentials.h"
#include "stores/secure_store.h"
#include "support/host_fixture.h"

namespace kestrium {
namespace {

class SecureStoreTest : public ::testing::Test {
protected:
    void SetUp() override { KESTRIUM_REQUIRE_KEYRING_OR_SKIP(); }

    Result<json> call(std::string_view command, const json& arguments) { return host.call(command, arguments); }

    testing::HostFixture host;
};

TEST_F(SecureStoreTest, StoresReadsAndDeletesByKey) {
    const json key = {{"key", "kt.session.test"}};
    EXPECT_TRUE(call("secure_get", {{"key", "kt.never.written"}}).value().is_null());
    EXPECT_TRUE(call("secure_delete", {{"key", "kt.never.written"}}).value().is_null());

    ASSERT_TRUE(call("secure_set", {{"key", "kt.session.test"}, {"value", "first"}}).ok());
    ASSERT_TRUE(call("secure_set", {{"key", "kt.session.test"}, {"value", "second \u00e9\U0001F512"}}).ok());
    EXPECT_EQ(call("secure_get", key).value(), "second \u00e9\U0001F512");
    // Keys are exact: another case is another entry.
    EXPECT_TRUE(call("secure_get", {{"key", "KT.SESSION.TEST"}}).value().is_null());

    ASSERT_TRUE(call("secure_delete", key).ok());
    EXPECT_TRUE(call("secure_get", key).value().is_null());
}

TEST_F(SecureStoreTest, ValuesAreLimitedTo1280Utf16CodeUnits) {
    const std::string at_limit(1280, 'a');
    // 639 characters outside the Basic Multilingual Plane count 1,278 units.
    std::string astral;
    for (int i = 0; i < 639; ++i) astral += "\U0001F600";
    const struct {
        const char* name;
        std::string value;
        bool stored;
    } cases[] = {
        {"1,280 units", at_limit, true},
        {"1,281 units", at_limit + "a", false},
        {"astral characters count two, at the limit", astral + "ab", true},
        {"astral characters count two, over it", astral + "a\U0001F600", false},
    };
    for (const auto& c : cases) {
        const auto set = call("secure_set", {{"key", "kt.limit.test"}, {"value", c.value}});
        EXPECT_EQ(set.ok(), c.stored) << c.name;
        if (c.stored) {
            EXPECT_EQ(call("secure_get", {{"key", "kt.limit.test"}}).value(), c.value) << c.name;
        } else {
            EXPECT_EQ(set.error(), "secure storage unavailable") << c.name;
        }
    }
    EXPECT_TRUE(call("secure_delete", {{"key", "kt.limit.test"}}).ok());
}

TEST_F(SecureStoreTest, ReservedKeysAreOutOfThePagesReach) {
    auto& store = host.host.get<SecureStore>();
    ASSERT_TRUE(store.write("kt.ownkey.secret", "sk-own").ok());
    for (const char* key : {"kt.ownkey.secret", "kt.ownkey.provider", "kt.ownkey.do", "kt.courtlistener.token"}) {
        EXPECT_EQ(call("secure_get", {{"key", key}}).error(), "secure storage unavailable") << key;
        EXPECT_EQ(call("secure_set", {{"key", key}, {"value", "x"}}).error(), "secure storage unavailable") << key;
        EXPECT_EQ(call("secure_delete", {{"key", key}}).error(), "secure storage unavailable") << key;
    }
    // Nothing was touched: the host's own entry is still there.
    EXPECT_EQ(store.read("kt.ownkey.secret").value(), std::optional<std::string>("sk-own"));
    EXPECT_TRUE(store.remove("kt.ownkey.secret").ok());
    // Only exact names are reserved.
    EXPECT_TRUE(call("secure_get", {{"key", "kt.ownkey.secret2"}}).ok());
}

// The child process has no session bus at all, as on a desktop without a
// Secret Service: every operation reports the store unavailable, none of them
// reads as "nothing stored".
TEST(SecureStoreDeathTest, NoSecretServiceIsUnavailableNotEmpty) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrium-test-bus", 1);
            SecureStore store(platform::make_system_credential_store(), "app.kestrium.tests");
            const bool unavailable = !store.read("kt.any").ok() &&
                                     store.read("kt.any").error() == "secure storage unavailable" &&
                                     !store.write("kt.any", "v").ok() && !store.remove("kt.any").ok();
            std::_Exit(unavailable ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kestrium
