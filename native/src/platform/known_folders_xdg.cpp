#include <cstdlib>

#include "platform/known_folders.h"

namespace kestrium::platform {
namespace {

// An unset, empty or relative value is ignored, as the XDG rules require.
std::filesystem::path absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return {};
    std::filesystem::path path(value);
    return path.is_absolute() ? path : std::filesystem::path{};
}

// $NAME when usable, else the fallback below the home folder.
std::filesystem::path xdg_home(const char* name, const std::filesystem::path& below_home) {
    auto dir = absolute_env(name);
    if (!dir.empty()) return dir;
    auto home = absolute_env("HOME");
    return (home.empty() ? std::filesystem::path("/") : home) / below_home;
}

}  // namespace

std::filesystem::path temp_dir() {
    auto dir = absolute_env("TMPDIR");
    return dir.empty() ? std::filesystem::path("/tmp") : dir;
}

std::filesystem::path user_data_dir(std::string_view app_id) {
    return xdg_home("XDG_DATA_HOME", std::filesystem::path(".local") / "share") / app_id;
}

std::filesystem::path user_cache_dir(std::string_view app_id) { return xdg_home("XDG_CACHE_HOME", ".cache") / app_id; }

}  // namespace kestrium::platform
