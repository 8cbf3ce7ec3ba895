#pragma once

#include <filesystem>

namespace kestrium {

// Where saved exports are staged: a folder of the app's own in the system's
// temporary folder.
std::filesystem::path exports_folder(const std::filesystem::path& temp_dir);

// Exports from an earlier run are not kept: the folder goes with all it
// holds. A failure (most often: there is no such folder) is ignored.
void remove_exports_folder(const std::filesystem::path& temp_dir);

}  // namespace kestrium
