#pragma once

#include <string>

#include "bridge/host_state.h"
#include "foundation/json.h"
#include "foundation/result.h"
#include "platform/dialogs.h"
#include "stores/matters_store.h"

namespace kestrium {

// The one folder the user connected: the page may list its Word and PDF
// files and read them, and nothing else on the disk.
Result<json> pick_project_folder(bool persist, platform::Dialogs& dialogs, AllowedProjectFolder& project,
                                 DataFolder& data);
Result<json> scan_project_folder(AllowedProjectFolder& project, DataFolder& data);
Result<json> read_project_file(const std::string& rel_path, AllowedProjectFolder& project, DataFolder& data);
Result<json> disconnect_project_folder(AllowedProjectFolder& project, DataFolder& data);

}  // namespace kestrium
