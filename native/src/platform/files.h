#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrium::platform {

enum class FileRead { ok, missing, failed };

// Reads a whole file.
FileRead read_file(const std::filesystem::path& path, std::string& out);

// Replaces path's content as one step: the bytes go to a temporary file in
// the same folder, reach the disk, and only then take the old file's place.
// A crash or a full disk leaves the old content whole. New files get
// private_to_user ? 0600 : the usual permissions.
bool write_file_atomically(const std::filesystem::path& path, std::string_view bytes, bool private_to_user);

// Creates the folder and its parents; with private_to_user the folder itself
// is made enterable by its owner only (0700), even if it existed.
bool create_folder(const std::filesystem::path& folder, bool private_to_user);

}  // namespace kestrium::platform
