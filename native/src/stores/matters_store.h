#pragma once

#include <filesystem>
#include <string>

#include "bridge/host_state.h"
#include "foundation/json.h"
#include "foundation/result.h"

namespace kestrium {

// Where the host keeps its files: the per-user data folder of the app
// (matters.bin, project_folder.txt). Empty when it cannot be determined.
struct DataFolder {
    std::filesystem::path path;
};

// Where the connected project folder is remembered between runs.
inline std::filesystem::path project_folder_pointer(const DataFolder& data) { return data.path / "project_folder.txt"; }

// The encrypted matters history: one opaque text the page saves and loads
// whole. The host never looks inside.
Result<json> matters_load(DataFolder& data);
Result<json> matters_save(const std::string& data, DataFolder& data_folder);
// Forgets the history and, with it, the connected project folder.
Result<json> matters_clear(DataFolder& data, AllowedProjectFolder& project);

}  // namespace kestrium
