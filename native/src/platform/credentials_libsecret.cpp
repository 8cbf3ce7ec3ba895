#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/credentials.h"

namespace kestrium::platform {
namespace {

// Items are found by the schema name and these two attributes, so changing any of them would leave
// stored items unfindable.
const SecretSchema* schema() {
    static const SecretSchema credential_schema = {
        "app.kestrium.Credential",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &credential_schema;
}

// A service that owns its bus name but never answers would block a call for
// most of a minute; every call gets a cancellable that a watchdog cancels.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
        watchdog_ = std::thread([this, limit] {
            std::unique_lock lock(mutex_);
            // The predicate covers a done_ set before this thread began to wait, as well as
            // spurious wakeups. The wait gives false only when the limit passes with done_ still
            // unset.
            if (!done_changed_.wait_for(lock, limit, [this] { return done_; })) g_cancellable_cancel(cancellable_);
        });
    }
    ~Deadline() {
        {
            // Setting done_ under the mutex keeps the watchdog from missing it between testing the
            // predicate and going to sleep.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_changed_.notify_all();
        // The join must come before the unref, because the watchdog may still be cancelling
        // through cancellable_.
        watchdog_.join();
        g_object_unref(cancellable_);
    }
    GCancellable* cancellable() const { return cancellable_; }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    std::thread watchdog_;
};

constexpr std::chrono::milliseconds kCallLimit{5000};
// The desktop's unlock or new-keyring prompt waits for the user to type a
// password; a prompt left unanswered this long is withdrawn.
constexpr std::chrono::milliseconds kPromptLimit{120000};

GHashTable* attributes(const std::string& service, const std::string& account) {
    // The keys are literals, so the table gets no destructor for them; the values are copies that
    // it frees. The caller releases the table.
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
    g_hash_table_insert(table, const_cast<char*>("service"), g_strdup(service.c_str()));
    g_hash_table_insert(table, const_cast<char*>("account"), g_strdup(account.c_str()));
    return table;
}

class LibsecretStore final : public CredentialStore {
public:
    ~LibsecretStore() override {
        if (service_) g_object_unref(service_);
    }

    Read read(const std::string& service, const std::string& account) override {
        Read result;
        std::lock_guard lock(mutex_);
        // Only the first read asks (the app's start, finding a stored
        // sign-in); later ones come in pairs with writes, which ask, and one
        // cancel must not bring a second prompt straight after.
        result.status = open_collection(!read_has_asked_);
        read_has_asked_ = true;
        if (result.status != Status::ok) return result;
        Deadline deadline(kCallLimit);
        GError* error = nullptr;
        GHashTable* query = attributes(service, account);
        SecretValue* value = secret_service_lookup_sync(service_, schema(), query, deadline.cancellable(), &error);
        g_hash_table_unref(query);
        if (error) {
            g_error_free(error);
            result.status = Status::unavailable;
            return result;
        }
        if (!value) {
            result.status = Status::not_found;
            return result;
        }
        gsize length = 0;
        const gchar* text = secret_value_get(value, &length);
        result.value.assign(text, length);
        result.status = Status::ok;
        secret_value_unref(value);
        return result;
    }

    Status write(const std::string& service, const std::string& account, const std::string& value) override {
        std::lock_guard lock(mutex_);
        const Status open = open_collection(true);
        if (open != Status::ok) return open;
        Deadline deadline(kCallLimit);
        GError* error = nullptr;
        GHashTable* query = attributes(service, account);
        SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
        const std::string label = service + " " + account;
        const gboolean stored = secret_service_store_sync(service_, schema(), query, SECRET_COLLECTION_DEFAULT,
                                                          label.c_str(), secret, deadline.cancellable(), &error);
        secret_value_unref(secret);
        g_hash_table_unref(query);
        if (error) g_error_free(error);
        return stored ? Status::ok : Status::unavailable;
    }

    Status remove(const std::string& service, const std::string& account) override {
        std::lock_guard lock(mutex_);
        const Status open = open_collection(true);
        if (open != Status::ok) return open;
        Deadline deadline(kCallLimit);
        GError* error = nullptr;
        GHashTable* query = attributes(service, account);
        const gboolean removed = secret_service_clear_sync(service_, schema(), query, deadline.cancellable(), &error);
        g_hash_table_unref(query);
        if (error) {
            g_error_free(error);
            return Status::unavailable;
        }
        return removed ? Status::ok : Status::not_found;
    }

private:
    // Connected to the service, with a default collection that is unlocked.
    // A locked collection answers lookups with nothing instead of an error,
    // which would read as "not stored", so it is never used locked. When it
    // is locked, or there is none (a fresh desktop or an automatic login has
    // no login keyring), the service is asked to unlock or create it, which
    // shows the desktop's own prompt; without a prompter, or when the user
    // cancels, the service answers at once and the collection stays shut.
    Status open_collection(bool may_ask) {
        Deadline deadline(kCallLimit);
        GCancellable* cancellable = deadline.cancellable();
        if (!service_) {
            GError* error = nullptr;
            service_ = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable,
                                                &error);
            if (error) g_error_free(error);
            if (!service_) return Status::unavailable;
        }
        GError* error = nullptr;
        SecretCollection* collection = secret_collection_for_alias_sync(service_, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, cancellable, &error);
        if (error) {
            g_error_free(error);
            // The service went away or never was: connect afresh next time.
            g_object_unref(service_);
            service_ = nullptr;
            return Status::unavailable;
        }
        if (!collection) {
            if (!may_ask) return Status::not_set_up;
            Deadline answered(kPromptLimit);
            collection = secret_collection_create_sync(service_, "Login", SECRET_COLLECTION_DEFAULT,
                                                       SECRET_COLLECTION_CREATE_NONE, answered.cancellable(), &error);
            if (error) g_error_free(error);
            if (!collection) return Status::not_set_up;
        }
        bool locked = secret_collection_get_locked(collection);
        if (locked && may_ask) {
            // The count of objects it unlocked: none when the user cancelled.
            Deadline answered(kPromptLimit);
            GList* shut = g_list_append(nullptr, collection);
            locked = secret_service_unlock_sync(service_, shut, answered.cancellable(), nullptr, &error) <= 0;
            g_list_free(shut);
            if (error) g_error_free(error);
        }
        g_object_unref(collection);
        return locked ? Status::locked : Status::ok;
    }

    std::mutex mutex_;
    SecretService* service_ = nullptr;
    bool read_has_asked_ = false;
};

}  // namespace

std::unique_ptr<CredentialStore> make_system_credential_store() { return std::make_unique<LibsecretStore>(); }

}  // namespace kestrium::platform
