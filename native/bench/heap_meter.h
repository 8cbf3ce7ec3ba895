#pragma once

#include <cstddef>

namespace kestrium::bench {

// Heap bytes in use, and the most in use since the last reset, counted by
// this binary's global operator new and delete.
std::size_t heap_in_use();
std::size_t heap_peak();
void reset_heap_peak();

}  // namespace kestrium::bench
