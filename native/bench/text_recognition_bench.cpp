// Reading a 20-page scan at 300 dpi the way the page sends it: one page per
// recognize_text call, every page in flight at once, the host reading one per
// core. Prints seconds per page and the process's peak memory; a benchmark,
// not a test, so nothing here passes or fails on time.
//
//   build-bench/native/bench/text_recognition_bench [CONTRACT.docx]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "docx/reader.h"
#include "foundation/base64.h"
#include "intake/intake_commands.h"
#include "platform/text_recognizer.h"
#include "support/rendered_page.h"

namespace {

// With nine paragraphs each, the twenty pages have 180 places to fill.
constexpr int kPages = 20;
constexpr std::size_t kParagraphsPerPage = 9;

// Linux gives ru_maxrss in KiB, hence the division. It is a high-water mark that never falls, so a
// later reading includes whatever came before it.
double peak_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestrium;
    const std::string path = argc > 1 ? argv[1] : KESTRIUM_CORPUS "/contracts/05_msa_it_services.docx";
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string package((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto document = docx::read_docx(package);
    if (!document) {
        std::fprintf(stderr, "could not read %s: %s\n", path.c_str(), document.error().c_str());
        return 1;
    }
    std::vector<std::string> texts;
    for (const auto& paragraph : document.value()["paragraphs"]) {
        const auto text = paragraph.value("text", "");
        if (!text.empty()) texts.push_back(text);
    }
    std::vector<std::string> pages_b64;
    for (int page = 0; page < kPages; ++page) {
        testing::PrintedPage printed;
        // Paragraphs run on from page to page and start over when the contract is used up: with 25
        // texts, the third paragraph of page index 3 is 3 * 9 + 2 = 29, which wraps to text 4.
        for (std::size_t i = 0; i < kParagraphsPerPage; ++i)
            printed.paragraphs.push_back(texts[(page * kParagraphsPerPage + i) % texts.size()]);
        pages_b64.push_back(base64::encode(testing::rendered_page_png(printed)));
    }
    // Taken before the recognizer is created, so the growth in the final figure comes from
    // reading.
    const double rendered_peak = peak_megabytes();

    PageReading reading(platform::make_system_text_recognizer(), pages_read_at_once());
    auto start = std::chrono::steady_clock::now();
    // One page goes through alone first, so that the start-up it causes falls in this figure and
    // not in the parallel one. A failure here ends the program before any thread starts.
    const auto first = recognize_text({pages_b64.front()}, reading);
    const double one_page = seconds_since(start);
    if (!first) {
        std::fprintf(stderr, "recognition failed: %s\n", first.error().c_str());
        return 1;
    }

    start = std::chrono::steady_clock::now();
    std::vector<std::thread> calls;
    // Sized up front so that each thread writes its own element; the vector never reallocates and
    // needs no lock.
    std::vector<std::size_t> lines(kPages);
    for (int page = 0; page < kPages; ++page) {
        // page is copied because the loop goes on changing it; the rest is captured by reference
        // and must outlive the threads, which the joins below ensure.
        calls.emplace_back([&, page] {
            const auto read = recognize_text({pages_b64[page]}, reading);
            // Each call carries one page, so its lines are in element 0. A failed page counts as 0
            // lines and shows up only as a lower total.
            lines[page] = read ? read.value()[0].size() : 0;
        });
    }
    for (auto& call : calls) call.join();
    const double all_pages = seconds_since(start);
    std::size_t total_lines = 0;
    for (const auto n : lines) total_lines += n;

    std::printf("cores (pages read at once)       %zu\n", pages_read_at_once());
    std::printf("one page alone, engines loaded   %.2f s (including the first engines' start-up)\n", one_page);
    // Seconds per page is wall time shared out, not how long one page took: 30 s for 20 pages
    // prints 1.50.
    std::printf("%d pages in flight               %.1f s wall, %.2f s per page\n", kPages, all_pages,
                all_pages / kPages);
    std::printf("lines read                       %zu\n", total_lines);
    std::printf("peak memory after rendering      %.0f MB\n", rendered_peak);
    std::printf("peak memory after reading        %.0f MB\n", peak_megabytes());
    return 0;
}
