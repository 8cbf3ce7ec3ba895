// The credential store as the app uses it, in a process whose session bus is
// the private one a test set up:
//   keyring_probe EXPECTED-FAILURE-TEXT [lock]
// exits 0 when every operation failed with that text, 1 when one did not,
// 2 when the login keyring could not be locked first.
#include <libsecret/secret.h>
#include <unistd.h>

#include <string>

#include "platform/credentials.h"
#include "stores/secure_store.h"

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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 3;
    if (argc > 2 && std::string(argv[2]) == "lock" && !lock_default_collection()) return 2;
    return every_operation_says(argv[1]) ? 0 : 1;
}
