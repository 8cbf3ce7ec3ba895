#include "app/inspection_variables.h"

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace kestrium {

bool opens_the_page(std::string_view name) {
    return name.starts_with("WEBKIT_INSPECTOR_") || name == "WEBKIT_INJECTED_BUNDLE_PATH" || name.starts_with("JSC_") ||
           name == "GTK_DEBUG" || name.starts_with("GTK_INSPECTOR_");
}

void clear_page_opening_variables() {
    // Names first: unsetenv changes environ under the loop.
    std::vector<std::string> names;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (opens_the_page(name)) names.emplace_back(name);
    }
    for (const auto& name : names) ::unsetenv(name.c_str());
}

}  // namespace kestrium
