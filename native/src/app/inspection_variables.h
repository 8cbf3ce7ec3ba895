#pragma once

#include <string_view>

namespace kestrium {

// Whether an environment variable, by its name, makes WebKitGTK open the
// page to another program: a remote inspector server on a socket any local
// user can reach (WEBKIT_INSPECTOR_*), code loaded into the page's process
// (WEBKIT_INJECTED_BUNDLE_PATH), or JavaScriptCore's debugging options
// (JSC_*, which include a scriptable view of the engine's memory), or GTK's
// own inspector (GTK_DEBUG=interactive, GTK_INSPECTOR_DISPLAY to show it on
// another display), which edits the web view's settings and so turns WebKit's
// inspector on. Whoever reaches the page reaches the credential store through
// the bridge.
bool opens_the_page(std::string_view name);

// Removes every such variable from this process's environment, so neither
// WebKit nor the processes it starts see them. Call first thing in main,
// while the process has one thread.
void clear_page_opening_variables();

}  // namespace kestrium
