// One instance per session through GApplication's uniqueness on the session
// bus: the first start owns the application identifier as a bus name, a
// later start finds it owned and calls the owner's Activate.
#include <gio/gio.h>

#include <algorithm>
#include <cstdio>

#include "platform/single_instance.h"

namespace kestrium::platform {
namespace {

// Long enough for a window whose thread is finishing a command; a first
// instance that does not answer in this time still owns the name, and a
// second window is never the answer to that.
constexpr int kHandoverTimeoutMs = 10000;
// Times a start tries again when the instance it found ended before
// answering.
constexpr int kAttempts = 20;

class GioClaim final : public InstanceClaim {
public:
    using OnLaterStart = std::function<void(std::vector<std::filesystem::path>)>;

    GioClaim(GApplication* app, OnLaterStart on_later_start) : app_(app), on_later_start_(std::move(on_later_start)) {
        activate_handler_ = g_signal_connect(app_, "activate", G_CALLBACK(&GioClaim::on_activate), this);
        open_handler_ = g_signal_connect(app_, "open", G_CALLBACK(&GioClaim::on_open), this);
    }

    ~GioClaim() override {
        g_signal_handler_disconnect(app_, activate_handler_);
        g_signal_handler_disconnect(app_, open_handler_);
        // Finalising the application gives the bus name back.
        g_object_unref(app_);
    }

    GioClaim(const GioClaim&) = delete;
    GioClaim& operator=(const GioClaim&) = delete;

private:
    static void on_activate(GApplication*, gpointer self) {
        auto* claim = static_cast<GioClaim*>(self);
        if (claim->on_later_start_) claim->on_later_start_({});
    }

    static void on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer self) {
        auto* claim = static_cast<GioClaim*>(self);
        std::vector<std::filesystem::path> paths;
        for (gint i = 0; i < count; ++i) {
            if (gchar* path = g_file_get_path(files[i])) {
                paths.emplace_back(path);
                g_free(path);
            }
        }
        if (claim->on_later_start_) claim->on_later_start_(std::move(paths));
    }

    GApplication* app_;
    OnLaterStart on_later_start_;
    gulong activate_handler_ = 0;
    gulong open_handler_ = 0;
};

// Where GApplication exports itself: "/" and the identifier with its dots
// as slashes and its hyphens as underscores.
std::string object_path_of(const std::string& app_id) {
    std::string path = "/" + app_id;
    std::replace(path.begin(), path.end(), '.', '/');
    std::replace(path.begin(), path.end(), '-', '_');
    return path;
}

bool name_has_owner(GDBusConnection* bus, const std::string& name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

enum class Handover { done, nobody_there };

// Activate, or Open with the files' addresses when the start was given any.
GVariant* handover_call(const std::vector<std::filesystem::path>& files, const char*& method) {
    GVariantBuilder no_platform_data;
    g_variant_builder_init(&no_platform_data, G_VARIANT_TYPE("a{sv}"));
    if (files.empty()) {
        method = "Activate";
        return g_variant_new("(a{sv})", &no_platform_data);
    }
    method = "Open";
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& file : files) {
        GFile* handle = g_file_new_for_path(file.c_str());
        gchar* uri = g_file_get_uri(handle);
        g_variant_builder_add(&uris, "s", uri);
        g_free(uri);
        g_object_unref(handle);
    }
    return g_variant_new("(asa{sv})", &uris, &no_platform_data);
}

// Asks the owner of the name to come forward (with the files) and waits for
// its answer, so this process ends only once the first one has heard it.
Handover hand_over(const std::string& app_id, const std::vector<std::filesystem::path>& files) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return Handover::nobody_there;
    const char* method = nullptr;
    GVariant* parameters = handover_call(files, method);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, app_id.c_str(), object_path_of(app_id).c_str(),
                                                  "org.freedesktop.Application", method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kHandoverTimeoutMs, nullptr, &error);
    Handover outcome = Handover::done;
    if (reply) {
        g_variant_unref(reply);
    } else {
        // It ended between our look and our call: the name is free again.
        if (!name_has_owner(bus, app_id)) {
            outcome = Handover::nobody_there;
        } else {
            // Still there but not answering as asked: the start ends all the
            // same (a second window is never the answer), and says why.
            std::fprintf(stderr, "Kestrium is already running but did not answer: %s\n", error->message);
        }
        g_clear_error(&error);
    }
    g_object_unref(bus);
    return outcome;
}

}  // namespace

Instance claim_instance(const std::string& app_id, std::function<void()> on_later_start) {
    return claim_instance(app_id, {}, [on_later_start = std::move(on_later_start)](std::vector<std::filesystem::path>) {
        if (on_later_start) on_later_start();
    });
}

Instance claim_instance(const std::string& app_id, const std::vector<std::filesystem::path>& files,
                        std::function<void(std::vector<std::filesystem::path>)> on_later_start) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        GApplication* app = g_application_new(app_id.c_str(), G_APPLICATION_HANDLES_OPEN);
        if (!app) break;
        GError* error = nullptr;
        if (!g_application_register(app, nullptr, &error)) {
            // No session bus: there is no other instance to find.
            g_clear_error(&error);
            g_object_unref(app);
            break;
        }
        if (!g_application_get_is_remote(app)) {
            return {InstanceRole::first, std::make_unique<GioClaim>(app, std::move(on_later_start))};
        }
        g_object_unref(app);
        if (hand_over(app_id, files) == Handover::done) return {InstanceRole::handed_over, nullptr};
        g_usleep(50 * 1000);
    }
    return {InstanceRole::first, nullptr};
}

}  // namespace kestrium::platform
