#pragma once

#include <filesystem>
#include <string_view>

namespace kestrium::platform {

// The system's folder for temporary files.
std::filesystem::path temp_dir();

// The per-user folder where this application keeps its own files: the user's
// data home joined with the application identifier. Not created here.
std::filesystem::path user_data_dir(std::string_view app_id);

// The per-user cache folder for this application (the web view's caches).
std::filesystem::path user_cache_dir(std::string_view app_id);

}  // namespace kestrium::platform
