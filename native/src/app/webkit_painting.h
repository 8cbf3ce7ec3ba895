#pragma once

namespace kestrium {

// The variable that has Skia paint WebKit's tiles on the CPU, while WebKit
// still composites them through GL.
inline constexpr const char* cpu_painting_variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Sets it for this process and the processes WebKit starts, unless it is
// already set (a value someone chose is kept). Painted through GL, which is
// software where there is no GPU driver (Xvfb, many virtual desktops),
// Skia's GPU surfaces and caches held about 60 MiB more in the web process
// after a review than a bare window showing one page
// (scripts/bench-window-memory). Call while the process has one thread,
// before WebKit starts.
void paint_pages_on_the_cpu();

}  // namespace kestrium
