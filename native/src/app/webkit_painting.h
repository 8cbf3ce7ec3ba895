#pragma once

#include <gio/gio.h>

namespace kestrium {

// The variable that has Skia paint WebKit's tiles on the CPU, while WebKit
// still composites them through GL.
inline constexpr const char* cpu_painting_variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Sets it for this process and the processes WebKit starts, unless it is
// already set (a value someone chose is kept, an empty one too, which WebKit
// takes as on). Painted through GL, which is software where there is no GPU
// driver (Xvfb, many virtual desktops), Skia's GPU surfaces and caches held
// about 60 MiB more in the web process after a review than a bare window
// showing one page (scripts/bench-window-memory). Call while the process has
// one thread, before WebKit starts.
void paint_pages_on_the_cpu();

// A launch context for the programs the app opens (a browser, a word
// processor): they start from the app's environment, so without this a
// WebKitGTK browser opened from a link would paint on the CPU because the
// app asked for it. Only the app's own setting is taken away; the user's is
// passed on. The caller unrefs it.
GAppLaunchContext* launch_context_for_other_programs();

}  // namespace kestrium
