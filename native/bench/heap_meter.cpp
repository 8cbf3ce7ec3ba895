/*
 * Replaces the global operator new and delete, in plain, array and sized forms, to keep a running
 * total of heap bytes and its peak. The counters are atomic because any thread may allocate.
 */
#include "heap_meter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace kestrium::bench {
namespace {
std::atomic<std::size_t> in_use{0};
std::atomic<std::size_t> peak{0};

void* counted_alloc(std::size_t size) {
    // malloc(0) may return null, which would be mistaken for failure.
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    const std::size_t now = in_use += malloc_usable_size(p);
    std::size_t seen = peak.load();
    // A failed exchange reloads seen, so the loop ends once another thread has recorded a higher
    // peak.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return p;
}

void counted_free(void* p) {
    if (!p) return;
    // Must come before the free, and subtracts the same measure that was added.
    in_use -= malloc_usable_size(p);
    std::free(p);
}
}  // namespace

std::size_t heap_in_use() { return in_use; }
std::size_t heap_peak() { return peak; }
void reset_heap_peak() { peak = in_use.load(); }

}  // namespace kestrium::bench

void* operator new(std::size_t size) { return kestrium::bench::counted_alloc(size); }
void* operator new[](std::size_t size) { return kestrium::bench::counted_alloc(size); }
void operator delete(void* p) noexcept { kestrium::bench::counted_free(p); }
void operator delete[](void* p) noexcept { kestrium::bench::counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { kestrium::bench::counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { kestrium::bench::counted_free(p); }
