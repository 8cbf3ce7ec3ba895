// Rescanning an unchanged project folder of 200 Word files: the hash cache
// answers for every file, so no content is read (the test
// HashesAreCachedByPathSizeAndTime proves it; here it is timed).
//
//   build-bench/native/bench/project_scan_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "bridge/host_state.h"
#include "platform/dialogs.h"
#include "project/project_folder.h"
#include "stores/matters_store.h"

namespace {

namespace fs = std::filesystem;

// Answers the folder question at once with a fixed path, so the scan runs with no window and
// nobody to click.
class FixedFolder final : public kestrium::platform::Dialogs {
public:
    explicit FixedFolder(fs::path folder) : folder_(std::move(folder)) {}
    std::optional<fs::path> save_file(const std::string&, const std::vector<kestrium::platform::FileFilter>&) override {
        return std::nullopt;
    }
    std::optional<fs::path> pick_folder() override { return folder_; }

private:
    fs::path folder_;
};

void BM_RescanUnchanged200WordFiles(benchmark::State& state) {
    // The process id keeps two runs at the same time out of each other's folder.
    const fs::path root = fs::temp_directory_path() / ("kestrium-scan-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "Sub");
    // A fixed seed gives the same file contents on every run.
    std::mt19937 random(5);
    for (int i = 0; i < 200; ++i) {
        std::string bytes(64 * 1024, '\0');
        for (auto& b : bytes) b = static_cast<char>(random());
        // Every fourth file goes to Sub, 50 of the 200, so the scan has to descend as well. The
        // stream is a temporary: it closes at the end of the statement, before anything is
        // scanned.
        std::ofstream((i % 4 ? root : root / "Sub") / ("contract-" + std::to_string(i) + ".docx"), std::ios::binary)
            << bytes;
    }
    kestrium::AllowedProjectFolder project;
    // Kept under root, so the remove_all at the end clears it together with the documents.
    kestrium::DataFolder data{root / "data"};
    FixedFolder dialogs(root);
    auto first = kestrium::pick_project_folder(false, dialogs, project, data);  // reads and hashes every file
    if (!first || first.value()["files"].size() != 200) state.SkipWithError("the first scan did not list 200 files");
    // Nothing touches the files between iterations; the hashing done by the first pick stays
    // outside the timing.
    for (auto _ : state) {
        auto rescan = kestrium::scan_project_folder(project, data);
        benchmark::DoNotOptimize(rescan);
    }
    fs::remove_all(root);
}
BENCHMARK(BM_RescanUnchanged200WordFiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
