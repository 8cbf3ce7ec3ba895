#include <gio/gio.h>

#include "app/webkit_painting.h"
#include "platform/opener.h"

namespace kestrium::platform {
namespace {

class GioOpener final : public Opener {
public:
    bool open_url(const std::string& url) override { return launch(url); }

    bool open_path(const std::filesystem::path& path) override {
        GFile* file = g_file_new_for_path(path.c_str());
        char* uri = g_file_get_uri(file);
        const bool launched = launch(uri);
        g_free(uri);
        g_object_unref(file);
        return launched;
    }

    // The file manager's ShowItems selects the item in its folder; where no
    // file manager offers it, the folder alone is opened.
    bool reveal(const std::filesystem::path& path) override {
        if (show_items(path)) return true;
        return open_path(path.parent_path());
    }

private:
    static bool launch(const char* uri) {
        GError* error = nullptr;
        GAppLaunchContext* context = launch_context_for_other_programs();
        const gboolean launched = g_app_info_launch_default_for_uri(uri, context, &error);
        g_object_unref(context);
        if (error) g_error_free(error);
        return launched;
    }
    static bool launch(const std::string& uri) { return launch(uri.c_str()); }

    static bool show_items(const std::filesystem::path& path) {
        GError* error = nullptr;
        // Gives us a reference of our own to the bus, released on the way out.
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus) {
            if (error) g_error_free(error);
            return false;
        }
        GFile* file = g_file_new_for_path(path.c_str());
        char* uri = g_file_get_uri(file);
        // The "^as" format finds the end of the array by its null entry.
        const char* uris[] = {uri, nullptr};
        // The call consumes the newly built parameters, so they are not freed here. It waits at
        // most 5000 ms; a missing service or a time-out gives a null reply, and reveal then opens
        // the folder.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        const bool shown = reply != nullptr;
        if (reply) g_variant_unref(reply);
        if (error) g_error_free(error);
        g_free(uri);
        g_object_unref(file);
        g_object_unref(bus);
        return shown;
    }
};

}  // namespace

std::unique_ptr<Opener> make_system_opener() { return std::make_unique<GioOpener>(); }

}  // namespace kestrium::platform
