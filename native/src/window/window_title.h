#pragma once

#include <functional>
#include <string>

#include "foundation/json.h"
#include "foundation/result.h"

namespace kestrium {

// The window's title bar, as the page may change it. Filled once the window
// exists; until then a title asked for is kept for nobody.
struct WindowTitle {
    std::function<void(const std::string& title)> show;
};

// The title for a window working on `subject` (a document's or matter's name,
// empty for none): "02_nda_one_way.docx — Kestrium". The name comes from a
// file someone else wrote, so what could disguise it in the title bar or the
// desktop's window list (control characters, direction overrides, a name
// long enough to push the program's own name out of sight) is taken out.
std::string window_title_for(const std::string& subject);

Result<json> set_window_title(const std::string& title, WindowTitle& window);

}  // namespace kestrium
