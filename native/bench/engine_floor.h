#pragma once

// Figures for the Word engine's benchmarks: what an operation costs next to
// the ZIP work it cannot avoid on the same document part, timed in thread
// CPU time (steadier than wall time on a shared machine), with the peak heap
// of one run.
#include <cstddef>
#include <functional>
#include <string>

#include <benchmark/benchmark.h>

namespace kestrium::bench {

// An operation timed against its floor in turns (engine, floor, engine, ...):
// the median thread CPU milliseconds of each, and the median of the turns'
// ratios, which a load that comes and goes on a shared machine disturbs far
// less than two medians taken one after the other.
struct AgainstFloor {
    double engine_ms = 0;
    double floor_ms = 0;
    double ratio = 0;
};
AgainstFloor time_against_floor(const std::function<void()>& engine, const std::function<void()>& floor, int turns);

// Peak heap bytes (operator new) one call holds beyond what was in use.
std::size_t peak_heap_bytes(const std::function<void()>& work);

// word/document.xml inflated from the package, as the engine reads it.
std::string inflate_document_part(const std::string& package);

// The same part written into a new package: one inflate and one Deflate.
void inflate_and_deflate_document_part(const std::string& package);

// Sets the counters every Word engine benchmark reports: engine and floor
// milliseconds, their ratio, the peak heap and its ratio to the part.
void report_against_floor(benchmark::State& state, const AgainstFloor& timed, std::size_t peak_heap,
                          std::size_t part_bytes);

}  // namespace kestrium::bench
