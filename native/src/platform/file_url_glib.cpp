/*
 * Converts between absolute paths and file: URLs with GLib, turning its errors into nullopt and
 * freeing its C strings.
 */
#include "platform/file_url.h"

#include <glib.h>

namespace kestrium {

std::optional<std::string> file_url_from_path(const std::filesystem::path& path) {
    if (!path.is_absolute()) return std::nullopt;
    GError* error = nullptr;
    char* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (!uri) {
        if (error) g_error_free(error);
        return std::nullopt;
    }
    std::string url(uri);
    g_free(uri);
    return url;
}

std::optional<std::filesystem::path> path_from_file_url(const std::string& url) {
    GError* error = nullptr;
    char* host = nullptr;
    char* file_name = g_filename_from_uri(url.c_str(), &host, &error);
    if (error) g_error_free(error);
    std::optional<std::filesystem::path> path;
    const bool local_host = !host || std::string_view(host).empty() || std::string_view(host) == "localhost";
    if (file_name && local_host) path = std::filesystem::path(file_name);
    // g_free accepts null, so failed conversions pass through here too.
    g_free(file_name);
    g_free(host);
    if (path && !path->is_absolute()) return std::nullopt;
    return path;
}

}  // namespace kestrium
