// The redline writer on a 2,000-paragraph document with a fifth of its
// paragraphs changed, and the word diff's worst case: two unrelated texts of
// 100,000 words each (time and peak heap; memory must stay linear).
//
//   build-bench/native/bench/redline_bench
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "docx/redline_writer.h"
#include "docx/word_diff.h"
#include "heap_meter.h"

namespace {

std::string sentence(std::mt19937& random, const std::vector<std::string>& words, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i) text += ' ';
        text += words[random() % words.size()];
    }
    return text;
}

const std::vector<std::string> kWords = {"the",          "Supplier",    "shall",       "Customer",  "Agreement",
                                         "any",          "reasonable",  "notice",      "within",    "thirty",
                                         "days",         "of",          "termination", "liability", "indemnify",
                                         "confidential", "information", "party",       "services",  "fees"};

void BM_BuildRedline2000Paragraphs(benchmark::State& state) {
    std::mt19937 random(3);
    kestrium::docx::RedlineRequest request;
    request.date = "2026-12-15T00:00:00Z";
    for (int p = 0; p < 2000; ++p) {
        std::string text = sentence(random, kWords, 60);
        std::string revised = text;
        if (p % 5 == 0) {
            // Replace a few words and append a clause.
            revised =
                sentence(random, kWords, 20) + text.substr(text.size() / 3) + " subject to clause " + std::to_string(p);
        }
        request.original.push_back(std::move(text));
        request.revised.push_back(std::move(revised));
        request.comments.push_back(p % 50 == 0 ? std::optional<std::string>("Please review.") : std::nullopt);
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto package = kestrium::docx::write_redline(request);
        bytes = package->size();
        benchmark::DoNotOptimize(package);
    }
    state.counters["package_KiB"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_BuildRedline2000Paragraphs)->Unit(benchmark::kMillisecond);

// Words from two disjoint vocabularies: only the single spaces between them
// match, the worst case for Myers' algorithm at this size.
std::string unrelated_text(unsigned seed, const char* prefix, int words) {
    std::mt19937 random(seed);
    std::string text;
    for (int i = 0; i < words / 2; ++i) {
        if (i) text += ' ';
        text += prefix + std::to_string(random() % 5000);
    }
    return text;
}

void BM_WordDiffUnrelated100000Words(benchmark::State& state) {
    const int words = static_cast<int>(state.range(0));
    const std::string old_text = unrelated_text(1, "old", words);
    const std::string new_text = unrelated_text(2, "new", words);
    const std::size_t input_bytes = old_text.size() + new_text.size();
    kestrium::bench::reset_heap_peak();
    const std::size_t before = kestrium::bench::heap_in_use();
    for (auto _ : state) {
        auto pieces = kestrium::docx::word_diff(old_text, new_text);
        benchmark::DoNotOptimize(pieces);
    }
    const double peak = static_cast<double>(kestrium::bench::heap_peak() - before);
    state.counters["peak_heap_MiB"] = peak / (1 << 20);
    state.counters["peak_heap_per_input_byte"] = peak / static_cast<double>(input_bytes);
}
// Sizes in words (a word and its following space count as two); the growth
// of peak_heap_per_input_byte shows whether memory stays linear.
BENCHMARK(BM_WordDiffUnrelated100000Words)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
