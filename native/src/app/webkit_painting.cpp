#include "app/webkit_painting.h"

#include <cstdlib>

namespace kestrium {
namespace {

bool set_here = false;

}  // namespace

void paint_pages_on_the_cpu() {
    set_here = std::getenv(cpu_painting_variable) == nullptr;
    if (set_here) ::setenv(cpu_painting_variable, "1", 1);
}

GAppLaunchContext* launch_context_for_other_programs() {
    GAppLaunchContext* context = g_app_launch_context_new();
    if (set_here) g_app_launch_context_unsetenv(context, cpu_painting_variable);
    return context;
}

}  // namespace kestrium
