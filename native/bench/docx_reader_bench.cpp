// The Word reader on generated contracts (contract_generator: numbered
// clauses in Word's own run markup, a tracked replacement in every fifth
// paragraph, a comment on every tenth) at 1,000, 5,000 and 20,000
// paragraphs, against the floor of inflating the document part alone, timed
// in turns: engine_over_floor is the median of the turns' CPU time ratios,
// peak_over_part the peak heap over the inflated part. The JSON text goes to
// a sink that drops it, as kestrium-docx parse streams it to its output; the
// tree the bridge takes is measured too, and a package close to the 25 MiB
// limit.
//
//   build-bench/native/bench/docx_reader_bench
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "contract_generator.h"
#include "docx/reader.h"
#include "engine_floor.h"

namespace {

using namespace kestrium::bench;

const Contract& contract(std::size_t paragraphs, bool numbered = false) {
    static std::map<std::pair<std::size_t, bool>, Contract> made;
    auto found = made.find({paragraphs, numbered});
    if (found == made.end()) {
        found = made.emplace(std::pair(paragraphs, numbered), generate_contract(paragraphs, 1, numbered)).first;
    }
    return found->second;
}

void write_json(const Contract& contract) {
    std::size_t bytes = 0;
    auto written =
        kestrium::docx::write_docx_json(contract.package, [&](std::string_view chunk) { bytes += chunk.size(); });
    benchmark::DoNotOptimize(written);
}

void measure(benchmark::State& state, const Contract& contract, const std::function<void()>& parse) {
    for (auto _ : state) parse();
    const int turns = contract.document_bytes > (64 << 20) ? 1 : contract.document_bytes > (16 << 20) ? 5 : 15;
    const auto timed = time_against_floor(
        parse, [&] { benchmark::DoNotOptimize(inflate_document_part(contract.package)); }, turns);
    report_against_floor(state, timed, peak_heap_bytes(parse), contract.document_bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * contract.document_bytes));
}

void BM_ParseToJsonText(benchmark::State& state) {
    const Contract& c = contract(static_cast<std::size_t>(state.range(0)));
    measure(state, c, [&] { write_json(c); });
}
BENCHMARK(BM_ParseToJsonText)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The same contracts with their numbering and styles parts: every
// paragraph's clause number is worked out.
void BM_ParseNumberedToJsonText(benchmark::State& state) {
    const Contract& c = contract(static_cast<std::size_t>(state.range(0)), true);
    measure(state, c, [&] { write_json(c); });
}
BENCHMARK(BM_ParseNumberedToJsonText)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ParseToTree(benchmark::State& state) {
    const Contract& c = contract(static_cast<std::size_t>(state.range(0)));
    measure(state, c, [&] {
        auto parsed = kestrium::docx::read_docx(c.package);
        benchmark::DoNotOptimize(parsed);
    });
}
BENCHMARK(BM_ParseToTree)->Arg(5000)->Unit(benchmark::kMillisecond);

// Paragraph count chosen so the package comes close to the 25 MiB limit.
void BM_ParseNear25MiBPackage(benchmark::State& state) {
    static const Contract near_limit = [] {
        const double per_paragraph = static_cast<double>(contract(5000).package.size()) / 5000;
        return generate_contract(static_cast<std::size_t>(24.5 * (1 << 20) / per_paragraph), 2);
    }();
    state.counters["package_MiB"] = static_cast<double>(near_limit.package.size()) / (1 << 20);
    measure(state, near_limit, [&] { write_json(near_limit); });
}
BENCHMARK(BM_ParseNear25MiBPackage)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
