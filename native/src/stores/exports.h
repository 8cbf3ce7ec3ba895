#pragma once

#include <set>
#include <string>
#include <vector>

#include "foundation/guarded.h"
#include "foundation/json.h"
#include "foundation/result.h"
#include "platform/dialogs.h"
#include "platform/opener.h"

namespace kestrium {

// The suggested name of a saved file with everything but letters and digits
// of any script, spaces and . - _ ( ) — turned into "-", trimmed; "Kestrium
// answer" when nothing is left.
std::string clean_export_name(const std::string& name);

// The one save-dialog filter a name's ending calls for (none for other
// endings).
std::vector<platform::FileFilter> export_filters(const std::string& name);

// The file: URLs write_export answered with since start-up. Opening and
// revealing take only these, exactly as written: the page shows answers
// steered by documents, so it must not be able to open any other file (a
// program, a script, a file of another user's) by its address.
struct SavedExports {
    Guarded<std::set<std::string>> urls;
};

// Asks where to save the file and saves it; the result is its file: URL.
Result<json> write_export(const std::string& name, const std::string& bytes_b64, platform::Dialogs& dialogs,
                          SavedExports& saved);
// Opens a saved file with its default program, or shows it in its folder
// when it is gone or nothing opens it.
Result<json> open_export(const std::string& url, platform::Opener& opener, SavedExports& saved);
Result<json> reveal_export(const std::string& url, platform::Opener& opener, SavedExports& saved);

}  // namespace kestrium
