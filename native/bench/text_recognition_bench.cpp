// Reads page pictures the way the page sends them: one page per
// recognize_text call, IN_FLIGHT calls at once, each a task on a runtime of
// the host's size, the host reading at most one page per core. scripts/bench-recognition times this whole process
// against the tesseract command-line program on the same pages; this
// program only reads, writes what it read and says what each round cost.
//
//   text_recognition_bench [--in-flight N] [--rounds R] [--out DIR] [--idle S] [--keep-idle MS]
//                          PAGE.png|PAGE.jpg ...
//
// --out DIR writes each page's lines to DIR/<page name>.txt (the last
// round's). Each round's CPU time and the process's resident memory after it
// go to stderr, so growth from round to round shows; --idle S waits S
// seconds after the last round and prints the resident memory again (what
// an idle app keeps after a reading); --keep-idle MS keeps the engines that
// long after the last page instead of the app's own time.
#include <sys/resource.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/dispatcher.h"
#include "foundation/base64.h"
#include "intake/intake_commands.h"
#include "platform/text_recognizer.h"

namespace {

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// This process's resident memory of one kind (VmRSS, RssAnon), in MiB.
double resident_mib(const std::string& kind = "VmRSS") {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(kind + ":", 0) == 0) return std::strtod(line.c_str() + kind.size() + 1, nullptr) / 1024;
    }
    return 0;
}

std::string file_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestrium;
    std::size_t in_flight = 1;
    int rounds = 1;
    int idle_seconds = -1;
    long keep_idle_ms = platform::kKeepEnginesIdle.count();
    std::filesystem::path out;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--in-flight" && i + 1 < argc) {
            in_flight = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (arg == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (arg == "--keep-idle" && i + 1 < argc) {
            keep_idle_ms = std::atol(argv[++i]);
        } else if (arg == "--idle" && i + 1 < argc) {
            idle_seconds = std::atoi(argv[++i]);
        } else {
            paths.emplace_back(arg);
        }
    }
    if (paths.empty() || in_flight == 0 || rounds < 1) {
        std::fputs(
            "usage: text_recognition_bench [--in-flight N] [--rounds R] [--out DIR] [--idle S] [--keep-idle MS] "
            "PAGE...\n",
            stderr);
        return 2;
    }
    std::vector<std::string> pages_b64;
    for (const auto& path : paths) pages_b64.push_back(base64::encode(file_bytes(path)));

    PageReading reading(platform::make_system_text_recognizer(std::chrono::milliseconds(keep_idle_ms)),
                        pages_read_at_once());
    // The host's task runtime: a call runs on whichever of its workers is free.
    asio::thread_pool workers(PoolSizes{}.workers);
    std::vector<json> read(pages_b64.size());
    std::atomic<int> failures{0};
    int request = 0;
    for (int round = 1; round <= rounds; ++round) {
        const double cpu_before = cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> readers;
        const int round_base = request;
        for (std::size_t r = 0; r < std::min(in_flight, pages_b64.size()); ++r) {
            readers.emplace_back([&] {
                for (std::size_t page = next++; page < pages_b64.size(); page = next++) {
                    const auto id = "bench-" + std::to_string(round_base + static_cast<int>(page));
                    std::promise<Result<json>> answer;
                    asio::post(workers, [&] { answer.set_value(recognize_text({pages_b64[page]}, id, reading)); });
                    auto lines = answer.get_future().get();
                    if (!lines) {
                        std::fprintf(stderr, "%s: %s\n", paths[page].c_str(), lines.error().c_str());
                        ++failures;
                        continue;
                    }
                    read[page] = std::move(lines.value()[0]);
                }
            });
        }
        for (auto& reader : readers) reader.join();
        request += static_cast<int>(pages_b64.size());
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "round %d: %zu pages, %.2f s CPU (%.2f s a page), %.2f s wall, %.0f MiB resident\n", round,
                     pages_b64.size(), cpu_seconds() - cpu_before,
                     (cpu_seconds() - cpu_before) / static_cast<double>(pages_b64.size()), wall, resident_mib());
    }
    if (idle_seconds >= 0) {
        std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
        std::fprintf(stderr, "after %d s idle: %.0f MiB resident (%.0f MiB of it heap and stacks), %zu engines kept\n",
                     idle_seconds, resident_mib(), resident_mib("RssAnon"), reading.recognizer->engines_kept());
    }
    if (!out.empty()) {
        std::filesystem::create_directories(out);
        for (std::size_t page = 0; page < paths.size(); ++page) {
            std::ofstream text(out / (std::filesystem::path(paths[page]).stem().string() + ".txt"));
            for (const auto& line : read[page]) text << line.get<std::string>() << "\n";
        }
    }
    return failures == 0 ? 0 : 1;
}
