#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestrium {

// A file: URL for an absolute local path, percent-encoded; nullopt when the
// path cannot be expressed as one.
std::optional<std::string> file_url_from_path(const std::filesystem::path& path);

// The local path a file: URL names; nullopt for anything else (a web
// address, a remote host, text that is no URL).
std::optional<std::filesystem::path> path_from_file_url(const std::string& url);

}  // namespace kestrium
