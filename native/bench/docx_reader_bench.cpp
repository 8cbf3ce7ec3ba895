// Parsing speed (MB/s of document XML) and peak heap of the Word reader on
// generated contracts: a 5,000-paragraph one with tracked changes and
// comments, and one whose package is close to the 25 MiB limit.
//
//   build-bench/native/bench/docx_reader_bench
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "docx/reader.h"
#include "docx/zip_package.h"
#include "heap_meter.h"

namespace {

struct Contract {
    std::string package;
    std::size_t document_bytes = 0;
};

// Paragraphs of numbered clauses in realistic run markup; every fifth has a
// tracked replacement, every tenth a comment.
Contract generate(std::size_t paragraphs, unsigned seed) {
    std::mt19937 random(seed);
    static const std::vector<std::string> words = {
        "the", "Supplier", "shall", "Customer", "Agreement", "any", "reasonable", "notice", "within", "days",
        "of", "termination", "liability", "indemnify", "confidential", "information", "party", "services", "fees",
        "payment", "invoice", "breach", "remedy", "governing", "law", "jurisdiction", "warranty", "including",
        "without", "limitation", "obligations", "hereunder", "pursuant", "to", "clause", "schedule", "data"};
    auto sentence = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            if (i) text += ' ';
            text += words[random() % words.size()];
            if (random() % 9 == 0) text += " " + std::to_string(random() % 100000);
        }
        return text;
    };
    const std::string run_properties = R"(<w:rPr><w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman"/><w:sz w:val="24"/></w:rPr>)";
    std::string body;
    std::string comments;
    for (std::size_t p = 1; p <= paragraphs; ++p) {
        body += R"(<w:p w:rsidR="00A1B2C3"><w:pPr><w:pStyle w:val="BodyText"/><w:spacing w:after="120"/></w:pPr>)";
        if (p % 10 == 0) body += "<w:commentRangeStart w:id=\"" + std::to_string(p) + "\"/>";
        body += "<w:r>" + run_properties + "<w:t xml:space=\"preserve\">" + std::to_string(p) + ". " + sentence(25) +
                " </w:t></w:r>";
        if (p % 5 == 0) {
            body += R"(<w:del w:id="9)" + std::to_string(p) + R"(" w:author="Opposing Counsel" w:date="2024-01-01T00:00:00Z"><w:r>)" +
                    run_properties + "<w:delText>" + sentence(6) + "</w:delText></w:r></w:del>";
            body += R"(<w:ins w:id="8)" + std::to_string(p) + R"(" w:author="Opposing Counsel" w:date="2024-01-01T00:00:00Z"><w:r>)" +
                    run_properties + "<w:t>" + sentence(7) + "</w:t></w:r></w:ins>";
        }
        body += "<w:r>" + run_properties + "<w:t xml:space=\"preserve\"> " + sentence(15) + "</w:t></w:r></w:p>";
        if (p % 10 == 0) {
            comments += "<w:comment w:id=\"" + std::to_string(p) + "\" w:author=\"Reviewer\"><w:p><w:r><w:t>" +
                        sentence(12) + "</w:t></w:r></w:p></w:comment>";
        }
    }
    const std::string ns = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document " + ns +
                           "><w:body>" + body + "</w:body></w:document>";
    Contract contract;
    contract.document_bytes = document.size();
    contract.package = *kestrium::docx::write_package(
        {{"word/document.xml", std::move(document)},
         {"word/comments.xml", "<w:comments " + ns + ">" + comments + "</w:comments>"}});
    return contract;
}

void report(benchmark::State& state, const Contract& contract) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * contract.document_bytes));
    kestrium::bench::reset_heap_peak();
    const std::size_t before = kestrium::bench::heap_in_use();
    auto parsed = kestrium::docx::read_docx(contract.package);
    benchmark::DoNotOptimize(parsed);
    const double peak = static_cast<double>(kestrium::bench::heap_peak() - before);
    state.counters["package_MiB"] = static_cast<double>(contract.package.size()) / (1 << 20);
    state.counters["document_MiB"] = static_cast<double>(contract.document_bytes) / (1 << 20);
    state.counters["peak_heap_MiB"] = peak / (1 << 20);
    state.counters["peak_over_package_plus_part"] =
        peak / static_cast<double>(contract.package.size() + contract.document_bytes);
}

void BM_Parse5000ParagraphContract(benchmark::State& state) {
    static const Contract contract = generate(5000, 1);
    for (auto _ : state) {
        auto parsed = kestrium::docx::read_docx(contract.package);
        benchmark::DoNotOptimize(parsed);
    }
    report(state, contract);
}
BENCHMARK(BM_Parse5000ParagraphContract)->Unit(benchmark::kMillisecond);

// Paragraph count chosen so the package comes close to the 25 MiB limit.
void BM_ParseNear25MiBPackage(benchmark::State& state) {
    static const Contract contract = [] {
        const Contract sample = generate(5000, 2);
        const double per_paragraph = static_cast<double>(sample.package.size()) / 5000;
        return generate(static_cast<std::size_t>(24.5 * (1 << 20) / per_paragraph), 2);
    }();
    for (auto _ : state) {
        auto parsed = kestrium::docx::read_docx(contract.package);
        benchmark::DoNotOptimize(parsed);
    }
    report(state, contract);
}
BENCHMARK(BM_ParseNear25MiBPackage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
