#pragma once

#include <filesystem>

#include "bridge/host_state.h"
#include "foundation/result.h"

namespace kestrium {

// A file the app was started with ("Open with Kestrium" in a file manager),
// read into the record the page takes through the shared-file path. The page
// judges the kind of file; here only what must hold before the bytes are in
// memory is checked: a readable regular file no larger than the app takes.
Result<FilePayload> payload_of_file(const std::filesystem::path& path);

}  // namespace kestrium
