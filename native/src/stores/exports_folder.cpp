/*
 * Names the export folder under a given temporary folder and deletes it with its contents, without
 * throwing on filesystem errors.
 */
#include "stores/exports_folder.h"

#include <system_error>

namespace kestrium {

std::filesystem::path exports_folder(const std::filesystem::path& temp_dir) { return temp_dir / "kestrium-exports"; }

void remove_exports_folder(const std::filesystem::path& temp_dir) {
    std::error_code ignored;
    std::filesystem::remove_all(exports_folder(temp_dir), ignored);
}

}  // namespace kestrium
