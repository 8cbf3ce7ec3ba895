#include "stores/matters_store.h"

#include <system_error>

#include "foundation/utf8.h"
#include "platform/files.h"

namespace kestrium {
namespace {

constexpr const char* kUnavailable = "storage unavailable";

std::filesystem::path matters_file(const DataFolder& data) { return data.path / "matters.bin"; }

}  // namespace

Result<json> matters_load(DataFolder& data) {
    if (data.path.empty()) return fail(kUnavailable);
    std::string text;
    switch (platform::read_file(matters_file(data), text)) {
        case platform::FileRead::missing:
            return json(nullptr);
        case platform::FileRead::failed:
            return fail(kUnavailable);
        case platform::FileRead::ok:
            break;
    }
    if (!utf8::is_valid(text)) return fail(kUnavailable);
    return json(std::move(text));
}

// The history is the user's privileged work: only the user may read the file
// or enter its folder, and a failed write must never cost the history saved
// before, so the file is replaced in one step.
Result<json> matters_save(const std::string& data, DataFolder& data_folder) {
    if (data_folder.path.empty() || !platform::create_folder(data_folder.path, true)) return fail(kUnavailable);
    if (!platform::write_file_atomically(matters_file(data_folder), data, true)) return fail(kUnavailable);
    return json(nullptr);
}

Result<json> matters_clear(DataFolder& data, AllowedProjectFolder& project) {
    // The folder is forgotten, the count of clears moved on and its stored
    // pointer removed in one hold of the folder's lock: a folder pick that
    // began before this stores nothing after it (see pick_project_folder).
    const bool forgot_folder = project.folder
                                   .with([&](auto& folder) {
                                       folder.reset();
                                       project.changes.fetch_add(1);
                                       if (data.path.empty()) return;
                                       std::error_code ignored;
                                       std::filesystem::remove(project_folder_pointer(data), ignored);
                                   })
                                   .has_value();
    const bool emptied_cache = project.cache.with([](auto& cache) { cache.hashes.clear(); }).has_value();
    if (!forgot_folder || !emptied_cache || data.path.empty()) return fail(kUnavailable);
    std::error_code error;
    std::filesystem::remove(matters_file(data), error);
    if (error) return fail(kUnavailable);
    return json(nullptr);
}

}  // namespace kestrium
