// The credential store as the app uses it, in a process whose session bus is
// the private one a test set up:
//   keyring_probe EXPECTED-FAILURE-TEXT [lock]
//     exits 0 when every operation failed with that text, 1 when one did
//     not, 2 when the login keyring could not be locked first;
//   keyring_probe prompter create|unlock answered|cancelled
//     starts gcr's mock prompter and a gnome-keyring that asks it (the way
//     gnome-keyring's own tests do), so the desktop's prompt is answered or
//     cancelled as a user would; the daemon's home is KESTRIUM_PROBE_HOME.
//     Exits 0 when the store asked once and ended as the user chose.
#include <libsecret/secret.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/credentials.h"
#include "stores/secure_store.h"

// gcr's mock prompter, in libgcr-base-3 without installed headers; the
// declarations as gcr-mock-prompter.h has them.
extern "C" {
const gchar* gcr_mock_prompter_start(void);
void gcr_mock_prompter_stop(void);
void gcr_mock_prompter_expect_password_ok(const gchar* password, const gchar* first_property_name, ...);
void gcr_mock_prompter_expect_password_cancel(void);
gboolean gcr_mock_prompter_is_expecting(void);
}

namespace {

using namespace kestrium;

// The bus's own Secret Service, its login keyring locked.
bool lock_default_collection() {
    GError* error = nullptr;
    SecretService* service = nullptr;
    SecretCollection* collection = nullptr;
    // The daemon that --unlock started may take a moment to own its name.
    for (int attempt = 0; attempt < 50 && !collection; ++attempt) {
        if (!service) service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        g_clear_error(&error);
        if (service)
            collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                          nullptr, &error);
        g_clear_error(&error);
        if (!collection) ::usleep(100000);
    }
    if (!collection) return false;
    GList* one = g_list_append(nullptr, collection);
    const gint locked = secret_service_lock_sync(service, one, nullptr, nullptr, &error);
    g_clear_error(&error);
    g_list_free(one);
    const bool shut = locked == 1 && secret_collection_get_locked(collection);
    g_object_unref(collection);
    g_object_unref(service);
    return shut;
}

// Every operation fails with the state's own text, a write as much as a
// read (which would otherwise look like "nothing stored"), and a second
// attempt asks again and answers the same.
bool every_operation_says(const std::string& text) {
    SecureStore store(platform::make_system_credential_store(), "app.kestrium.tests");
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto read = store.read("kt.session");
        const auto written = store.write("kt.session", "value");
        const auto removed = store.remove("kt.session");
        if (read.ok() || written.ok() || removed.ok()) return false;
        if (read.error() != text || written.error() != text || removed.error() != text) return false;
    }
    return true;
}

bool secret_service_running() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    bool owned = false;
    for (int attempt = 0; attempt < 100 && !owned; ++attempt) {
        GVariant* answer =
            g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (answer) {
            gboolean has = FALSE;
            g_variant_get(answer, "(b)", &has);
            owned = has;
            g_variant_unref(answer);
        }
        if (!owned) ::usleep(50000);
    }
    g_object_unref(bus);
    return owned;
}

// A gnome-keyring whose prompts go to the mock prompter, started before
// anything asks the bus for the Secret Service (the bus would otherwise
// start one of its own that asks the real prompter).
GPid start_keyring_with_mock_prompter() {
    const gchar* prompter = gcr_mock_prompter_start();
    const char* home = std::getenv("KESTRIUM_PROBE_HOME");
    if (!prompter || !home) return 0;
    const std::string base = home;
    gchar** environment = g_get_environ();
    environment = g_environ_setenv(environment, "GNOME_KEYRING_TEST_PROMPTER", prompter, TRUE);
    environment = g_environ_setenv(environment, "HOME", base.c_str(), TRUE);
    environment = g_environ_setenv(environment, "XDG_RUNTIME_DIR", (base + "/runtime").c_str(), TRUE);
    environment = g_environ_setenv(environment, "XDG_DATA_HOME", (base + "/data").c_str(), TRUE);
    environment = g_environ_unsetenv(environment, "DISPLAY");
    environment = g_environ_unsetenv(environment, "WAYLAND_DISPLAY");
    const char* argv[] = {"gnome-keyring-daemon", "--start", "--foreground", "--components=secrets", nullptr};
    GPid pid = 0;
    const gboolean started = g_spawn_async(nullptr, const_cast<char**>(argv), environment, G_SPAWN_SEARCH_PATH, nullptr,
                                           nullptr, &pid, nullptr);
    g_strfreev(environment);
    return started && secret_service_running() ? pid : 0;
}

// A default collection made and locked, as a login keyring left locked: made
// through the prompter, which is told the password first.
bool make_locked_default_collection() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    g_clear_error(&error);
    if (!service) return false;
    gcr_mock_prompter_expect_password_ok("kestrium", nullptr);
    SecretCollection* collection = secret_collection_create_sync(service, "Login", SECRET_COLLECTION_DEFAULT,
                                                                 SECRET_COLLECTION_CREATE_NONE, nullptr, &error);
    g_clear_error(&error);
    bool locked = false;
    if (collection) {
        GList* one = g_list_append(nullptr, collection);
        locked = secret_service_lock_sync(service, one, nullptr, nullptr, &error) == 1;
        g_clear_error(&error);
        g_list_free(one);
        g_object_unref(collection);
    }
    g_object_unref(service);
    return locked;
}

// The user answers (or cancels) the one prompt a sign-in's write brings.
int prompted(const std::string& state, bool answered) {
    const GPid keyring = start_keyring_with_mock_prompter();
    if (!keyring) return 2;
    int outcome = 1;
    if (state == "unlock" && !make_locked_default_collection()) {
        outcome = 2;
    } else {
        if (answered) {
            gcr_mock_prompter_expect_password_ok("kestrium", nullptr);
        } else {
            gcr_mock_prompter_expect_password_cancel();
        }
        SecureStore store(platform::make_system_credential_store(), "app.kestrium.tests");
        const auto written = store.write("kt.session", "value");
        const bool asked = !gcr_mock_prompter_is_expecting();
        if (answered) {
            const auto read = store.read("kt.session");
            outcome = asked && written.ok() && read.ok() && *read == std::optional<std::string>("value") ? 0 : 1;
        } else {
            const std::string text = state == "create" ? "secure storage not set up" : "secure storage locked";
            outcome = asked && !written.ok() && written.error() == text ? 0 : 1;
        }
    }
    ::kill(keyring, SIGTERM);
    g_spawn_close_pid(keyring);
    gcr_mock_prompter_stop();
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "prompter") return prompted(argv[2], std::string(argv[3]) == "answered");
    if (argc < 2) return 3;
    if (argc > 2 && std::string(argv[2]) == "lock" && !lock_default_collection()) return 2;
    return every_operation_says(argv[1]) ? 0 : 1;
}
