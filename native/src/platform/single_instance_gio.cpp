// One instance per session through GApplication's uniqueness on the session
// bus: the first start owns the application identifier as a bus name, a
// later start finds it owned and calls the owner's Activate.
#include <gio/gio.h>

#include <algorithm>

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
    GioClaim(GApplication* app, std::function<void()> on_later_start)
        : app_(app), on_later_start_(std::move(on_later_start)) {
        handler_ = g_signal_connect(app_, "activate", G_CALLBACK(&GioClaim::on_activate), this);
    }

    ~GioClaim() override {
        g_signal_handler_disconnect(app_, handler_);
        // Finalising the application gives the bus name back.
        g_object_unref(app_);
    }

    GioClaim(const GioClaim&) = delete;
    GioClaim& operator=(const GioClaim&) = delete;

private:
    static void on_activate(GApplication*, gpointer self) {
        auto* claim = static_cast<GioClaim*>(self);
        if (claim->on_later_start_) claim->on_later_start_();
    }

    GApplication* app_;
    std::function<void()> on_later_start_;
    gulong handler_ = 0;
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

// Asks the owner of the name to come forward and waits for its answer, so
// this process ends only once the first one has heard it.
Handover hand_over(const std::string& app_id) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return Handover::nobody_there;
    GVariantBuilder no_platform_data;
    g_variant_builder_init(&no_platform_data, G_VARIANT_TYPE("a{sv}"));
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, app_id.c_str(), object_path_of(app_id).c_str(), "org.freedesktop.Application",
                                    "Activate", g_variant_new("(a{sv})", &no_platform_data), nullptr,
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, kHandoverTimeoutMs, nullptr, &error);
    Handover outcome = Handover::done;
    if (reply) {
        g_variant_unref(reply);
    } else {
        // It ended between our look and our call: the name is free again.
        if (!name_has_owner(bus, app_id)) outcome = Handover::nobody_there;
        g_clear_error(&error);
    }
    g_object_unref(bus);
    return outcome;
}

}  // namespace

Instance claim_instance(const std::string& app_id, std::function<void()> on_later_start) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        GApplication* app = g_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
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
        if (hand_over(app_id) == Handover::done) return {InstanceRole::handed_over, nullptr};
        g_usleep(50 * 1000);
    }
    return {InstanceRole::first, nullptr};
}

}  // namespace kestrium::platform
