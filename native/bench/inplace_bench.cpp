// Tracked edits written into a user's package. Three one-word edits in the
// generated contracts (contract_generator) at 1,000, 5,000 and 20,000
// paragraphs against the floor of one inflate and one Deflate of the document
// part, timed in turns: engine_over_floor is the median of the turns' CPU
// time ratios, peak_over_part the peak heap over the inflated part. And
// one-word edits in 50 paragraphs of a media-heavy package near 25 MiB and of
// a 5,000-paragraph document against copying the same package entry by entry
// without any change (ratio counters: edit time / copy time).
//
//   build-bench/native/bench/inplace_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "contract_generator.h"
#include "docx/inplace_edits.h"
#include "docx/zip_package.h"
#include "engine_floor.h"
#include "heap_meter.h"

namespace {

using namespace kestrium::docx;

const std::vector<std::string> kWords = {"the",  "Supplier",   "shall",       "Customer", "Agreement",
                                         "any",  "reasonable", "notice",      "within",   "thirty",
                                         "days", "of",         "termination", "liability"};

struct Fixture {
    std::string package;
    std::vector<EditIn> edits;
};

Fixture generate(std::size_t paragraphs, std::size_t media_bytes) {
    std::mt19937 random(11);
    std::string body;
    std::vector<std::string> texts;
    for (std::size_t p = 1; p <= paragraphs; ++p) {
        std::string text;
        for (int w = 0; w < 40; ++w) text += (w ? " " : "") + kWords[random() % kWords.size()];
        body += "<w:p><w:pPr><w:pStyle w:val=\"Body\"/></w:pPr><w:r><w:rPr><w:sz w:val=\"24\"/></w:rPr><w:t>" + text +
                "</w:t></w:r></w:p>";
        texts.push_back(std::move(text));
    }
    std::vector<ZipEntry> entries = {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\"?><Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"></Types>"},
        {"word/document.xml",
         "<?xml version=\"1.0\"?><w:document "
         "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
             body + "</w:body></w:document>"},
    };
    // Photographs do not compress: random bytes stand in for them.
    for (std::size_t written = 0, n = 1; written < media_bytes; ++n) {
        std::string image(std::min<std::size_t>(2 << 20, media_bytes - written), '\0');
        for (auto& byte : image) byte = static_cast<char>(random());
        written += image.size();
        entries.push_back({"word/media/image" + std::to_string(n) + ".jpeg", std::move(image)});
    }
    Fixture fixture;
    fixture.package = *write_package(entries);
    for (std::size_t i = 0; i < 50; ++i) {
        const std::size_t p = 1 + i * paragraphs / 50;
        std::string text = texts[p - 1];
        text.replace(text.find(' '), 1, " amended ");
        fixture.edits.push_back({"p" + std::to_string(p), text, std::nullopt});
    }
    return fixture;
}

template <class Work>
double best_seconds(Work&& work) {
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// The floor: every entry copied as stored.
void copy_as_stored(const std::string& bytes) {
    auto package = ZipPackage::open(bytes);
    std::vector<PackageEntry> entries;
    const auto names = package->names();
    for (std::size_t i = 0; i < names.size(); ++i) entries.push_back({names[i], {}, i});
    auto copy = write_package(entries, &*package);
    benchmark::DoNotOptimize(copy);
}

// Every entry read and written anew, as a writer that does not copy raw
// entries would.
void copy_rewritten(const std::string& bytes) {
    auto package = ZipPackage::open(bytes);
    std::vector<ZipEntry> entries;
    for (const auto& name : package->names()) entries.push_back({name, package->read(name, 1u << 30).bytes});
    auto copy = write_package(entries);
    benchmark::DoNotOptimize(copy);
}

void run(benchmark::State& state, const Fixture& fixture) {
    const auto edit = [&] {
        auto edited = write_edits_in_place(fixture.package, fixture.edits, "2026-12-15T00:00:00Z");
        if (!edited) state.SkipWithError(edited.error().c_str());
        benchmark::DoNotOptimize(edited);
    };
    for (auto _ : state) edit();
    const double edit_seconds = best_seconds(edit);
    const double stored = best_seconds([&] { copy_as_stored(fixture.package); });
    const double rewritten = best_seconds([&] { copy_rewritten(fixture.package); });
    state.counters["package_MiB"] = static_cast<double>(fixture.package.size()) / (1 << 20);
    state.counters["edit_ms"] = edit_seconds * 1000;
    state.counters["copy_stored_ms"] = stored * 1000;
    state.counters["copy_rewritten_ms"] = rewritten * 1000;
    state.counters["ratio_to_stored"] = edit_seconds / stored;
    state.counters["ratio_to_rewritten"] = edit_seconds / rewritten;
}

void BM_EditMediaHeavy25MiBPackage(benchmark::State& state) {
    static const Fixture fixture = generate(600, 24 << 20);
    run(state, fixture);
}
BENCHMARK(BM_EditMediaHeavy25MiBPackage)->Unit(benchmark::kMillisecond);

void BM_Edit5000ParagraphDocument(benchmark::State& state) {
    static const Fixture fixture = generate(5000, 0);
    run(state, fixture);
}
BENCHMARK(BM_Edit5000ParagraphDocument)->Unit(benchmark::kMillisecond);

void BM_ThreeEditsInContract(benchmark::State& state) {
    const auto contract = kestrium::bench::generate_contract(static_cast<std::size_t>(state.range(0)));
    const auto edits = kestrium::bench::one_word_edits(contract, 3);
    const auto edit = [&] {
        auto edited = write_edits_in_place(contract.package, edits, "2026-12-15T00:00:00Z");
        if (!edited) state.SkipWithError(edited.error().c_str());
        benchmark::DoNotOptimize(edited);
    };
    for (auto _ : state) edit();
    const int turns = contract.document_bytes > (16 << 20) ? 5 : 9;
    const auto timed = kestrium::bench::time_against_floor(
        edit, [&] { kestrium::bench::inflate_and_deflate_document_part(contract.package); }, turns);
    kestrium::bench::report_against_floor(state, timed, kestrium::bench::peak_heap_bytes(edit),
                                          contract.document_bytes);
}
BENCHMARK(BM_ThreeEditsInContract)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
