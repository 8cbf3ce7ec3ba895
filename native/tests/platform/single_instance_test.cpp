// One instance per session, over the real session bus that scripts/test
// provides: this test process plays the running app, and the probe program
// is each later start.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/single_instance.h"
#include "support/host_fixture.h"

namespace kestrium {
namespace {

struct ProbeRun {
    bool finished = false;
    int exit_status = -1;
    std::string said;
};

// Runs the probe while this process keeps answering on its main context, as
// the app's window thread does.
ProbeRun start_probe(const std::string& app_id, const char* bus_address = nullptr) {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
    if (bus_address) g_subprocess_launcher_setenv(launcher, "DBUS_SESSION_BUS_ADDRESS", bus_address, TRUE);
    GError* error = nullptr;
    GSubprocess* child =
        g_subprocess_launcher_spawn(launcher, &error, KESTRIUM_INSTANCE_PROBE, app_id.c_str(), nullptr);
    g_object_unref(launcher);
    ProbeRun run;
    if (!child) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return run;
    }
    struct Wait {
        ProbeRun* run;
        bool done = false;
        bool timed_out = false;
    } wait{&run};
    g_subprocess_communicate_utf8_async(
        child, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* wait = static_cast<Wait*>(data);
            char* out = nullptr;
            if (g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, nullptr, nullptr) && out) {
                wait->run->said = out;
            }
            g_free(out);
            wait->done = true;
        },
        &wait);
    // A probe that never ends fails the test instead of holding it.
    const guint timer = g_timeout_add_seconds(
        60,
        +[](gpointer data) {
            static_cast<Wait*>(data)->timed_out = true;
            return G_SOURCE_REMOVE;
        },
        &wait);
    while (!wait.done && !wait.timed_out) g_main_context_iteration(nullptr, TRUE);
    if (wait.timed_out) {
        ADD_FAILURE() << "the probe did not end";
        g_subprocess_force_exit(child);
        while (!wait.done) g_main_context_iteration(nullptr, TRUE);
    } else {
        g_source_remove(timer);
    }
    run.finished = g_subprocess_wait(child, nullptr, nullptr) && g_subprocess_get_if_exited(child);
    if (run.finished) run.exit_status = g_subprocess_get_exit_status(child);
    g_object_unref(child);
    return run;
}

// Asked on our own connection, so the bus has seen everything we sent
// before (such as giving a name back).
bool name_owned(const std::string& name) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    g_object_unref(bus);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}

// Its own identifier per test process, as ctest runs tests side by side on
// one bus.
std::string test_app_id(const char* name) {
    return std::string("test.kestrium.") + name + ".p" + std::to_string(getpid());
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { KESTRIUM_REQUIRE_KEYRING_OR_SKIP(); }
};

TEST_F(SingleInstanceTest, ALaterStartBringsTheFirstForwardAndEnds) {
    const auto app_id = test_app_id("later");
    int brought_forward = 0;
    auto first = platform::claim_instance(app_id, [&] { ++brought_forward; });
    ASSERT_EQ(first.role, platform::InstanceRole::first);
    ASSERT_TRUE(first.claim);
    EXPECT_TRUE(name_owned(app_id));

    for (int start = 1; start <= 2; ++start) {
        const auto later = start_probe(app_id);
        EXPECT_TRUE(later.finished);
        EXPECT_EQ(later.exit_status, 0);
        EXPECT_EQ(later.said, "handed over\n") << "start " << start;
        EXPECT_EQ(brought_forward, start);
    }
}

TEST_F(SingleInstanceTest, AStartAfterTheFirstEndedIsTheOneInstance) {
    const auto app_id = test_app_id("after");
    auto first = platform::claim_instance(app_id, [] {});
    ASSERT_EQ(first.role, platform::InstanceRole::first);
    first.claim.reset();
    EXPECT_FALSE(name_owned(app_id));
    EXPECT_EQ(start_probe(app_id).said, "first\n");
    // And that one, having ended too, leaves the name free for the next.
    EXPECT_EQ(start_probe(app_id).said, "first\n");
}

TEST(SingleInstanceWithoutBusTest, TheAppRunsOnItsOwn) {
    EXPECT_EQ(start_probe(test_app_id("alone"), "unix:path=/nonexistent/kestrium-no-bus").said, "first\n");
}

}  // namespace
}  // namespace kestrium
