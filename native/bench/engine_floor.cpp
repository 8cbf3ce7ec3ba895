/*
 * Times work against a baseline, measures its heap peak and turns both into benchmark counters.
 * Times come from the calling thread's CPU clock, so work done on other threads is not in them,
 * while the heap figures come from counters shared by the whole process.
 */
#include "engine_floor.h"

#include <time.h>

#include <algorithm>
#include <vector>

#include "docx/reader.h"
#include "docx/zip_package.h"
#include "heap_meter.h"

namespace kestrium::bench {
namespace {

double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double cpu_ms(const std::function<void()>& work) {
    const double start = thread_cpu_ms();
    work();
    return thread_cpu_ms() - start;
}

// Takes a copy, so sorting leaves the caller's turn order alone. An even count gives the upper of
// the two middle values, and the list must not be empty, so turns must be at least 1.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

AgainstFloor time_against_floor(const std::function<void()>& engine, const std::function<void()>& floor, int turns) {
    std::vector<double> engine_ms;
    std::vector<double> floor_ms;
    std::vector<double> ratios;
    for (int i = 0; i < turns; ++i) {
        engine_ms.push_back(cpu_ms(engine));
        floor_ms.push_back(cpu_ms(floor));
        ratios.push_back(engine_ms.back() / floor_ms.back());
    }
    // The third figure is not the first divided by the second: engine times 10, 20, 60 over floor
    // times 5, 4, 20 give medians 20 and 5 but a median ratio of 3.
    return {median(engine_ms), median(floor_ms), median(ratios)};
}

std::size_t peak_heap_bytes(const std::function<void()>& work) {
    // Without the reset, an earlier and higher peak would be charged to this work.
    reset_heap_peak();
    const std::size_t before = heap_in_use();
    work();
    return heap_peak() - before;
}

std::string inflate_document_part(const std::string& package) {
    return docx::ZipPackage::open(package)->read("word/document.xml", docx::kMaxDocumentPartBytes).bytes;
}

void inflate_and_deflate_document_part(const std::string& package) {
    auto written = docx::write_package({{"word/document.xml", inflate_document_part(package)}});
    benchmark::DoNotOptimize(written);
}

void report_against_floor(benchmark::State& state, const AgainstFloor& timed, std::size_t peak_heap,
                          std::size_t part_bytes) {
    state.counters["engine_ms"] = timed.engine_ms;
    state.counters["floor_ms"] = timed.floor_ms;
    state.counters["engine_over_floor"] = timed.ratio;
    state.counters["part_MiB"] = static_cast<double>(part_bytes) / (1 << 20);
    state.counters["peak_heap_MiB"] = static_cast<double>(peak_heap) / (1 << 20);
    state.counters["peak_over_part"] = static_cast<double>(peak_heap) / static_cast<double>(part_bytes);
}

}  // namespace kestrium::bench
