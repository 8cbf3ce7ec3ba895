#include "app/webkit_painting.h"

#include <cstdlib>

namespace kestrium {

void paint_pages_on_the_cpu() { ::setenv(cpu_painting_variable, "1", 0); }

}  // namespace kestrium
