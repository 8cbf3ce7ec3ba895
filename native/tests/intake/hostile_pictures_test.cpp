// Hostile picture files through the real recognize_text, each in a process of
// its own whose peak memory the kernel keeps (VmHWM, which the probe prints).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/pictures.h"
#include "support/rendered_page.h"
#include "support/temp_dir.h"

extern char** environ;

namespace kestrium {
namespace {

// What the app may use reading its worst page.
constexpr long kMemoryCeilingKiB = 1024L * 1024L;

struct Probed {
    std::string said;
    long peak_kib = 0;
};

Probed probe(const std::filesystem::path& file) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string program = KESTRIUM_PICTURE_PROBE;
    const std::string path = file.string();
    char* arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(path.c_str()), nullptr};
    // Under AddressSanitizer freed memory is held back in a quarantine that
    // the app does not have: without it the peak is the reading's own (plus
    // the sanitizer's shadow, so the figure errs high).
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        if (!std::string_view(*entry).starts_with("ASAN_OPTIONS=")) variables.emplace_back(*entry);
    }
    variables.emplace_back("ASAN_OPTIONS=quarantine_size_mb=0:detect_leaks=0:malloc_context_size=0");
    std::vector<char*> environment;
    for (auto& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    pid_t child = 0;
    EXPECT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environment.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    Probed probed;
    char buffer[512];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) probed.said.append(buffer, got);
    ::close(out[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << file << " ended with " << status;
    while (!probed.said.empty() && probed.said.back() == '\n') probed.said.pop_back();
    const auto last_line = probed.said.rfind('\n');
    EXPECT_NE(last_line, std::string::npos) << probed.said;
    if (last_line == std::string::npos) return probed;
    probed.peak_kib = std::stol(probed.said.substr(last_line + 1));
    probed.said.resize(last_line);
    return probed;
}

TEST(HostilePictures, AreRefusedOrReadWithinTheMemoryCeiling) {
    kestrium::testing::TempDir folder;
    const std::string page_text =
        "1. Term. This Agreement begins on the Effective Date and continues for three years, unless either party "
        "terminates it earlier by giving thirty days' written notice to the other party.";
    // A letter page at 300 dpi: exactly the budget, the largest picture read whole.
    const std::string letter_page = testing::rendered_page_png({{page_text}, 8.5, 11, 11, testing::PageLook::upright});
    const std::string photo = testing::gradient_jpeg(4000, 3000);
    const std::string small_jpeg = testing::gradient_jpeg(64, 48);
    const struct {
        const char* name;
        std::string bytes;
        const char* said;  // the outcome printed, or its start
    } cases[] = {
        {"an all-white PNG of 40000 x 40000", testing::flat_png(40000, 40000), "That page image is too large."},
        {"a PNG declaring 60000 x 60000, cut off", testing::flat_png(60000, 60000, 0xFF, 557'000),
         "That page image is too large."},
        {"a JPEG declaring 60000 x 60000, cut off at 543 bytes",
         testing::jpeg_claiming(small_jpeg, 60000, 60000).substr(0, 543), "That page image is too large."},
        {"a JPEG declaring 2550 x 3300, cut off at 543 bytes",
         testing::jpeg_claiming(small_jpeg, 2550, 3300).substr(0, 543), "Could not read that image."},
        {"a page JPEG cut in half", photo.substr(0, photo.size() / 2), "Could not read that image."},
        {"a PNG cut in half", letter_page.substr(0, letter_page.size() / 2), "Could not read that image."},
        {"a 48-megapixel photo, decoded at a quarter", testing::gradient_jpeg(8000, 6000), "read "},
        {"a progressive JPEG at four budgets", testing::gradient_jpeg(5100, 6600, true), "read "},
        {"a JPEG of 14000 x 14000 in a scan per component", testing::separate_scans_jpeg(14000, 14000),
         "That page image is too large."},
        {"a 12-megapixel photo", photo, "read "},
        {"a letter page at 300 dpi", letter_page, "read "},
        // Other decoders' formats named .jpg: refused by content.
        {"TIFF.jpg", std::string("II*\0\x08\0\0\0", 8) + std::string(64, '\0'), "Could not read that image."},
        {"GIF.jpg", std::string("GIF89a\x10\0\x10\0\x80\0\0", 13) + std::string(64, '\0'),
         "Could not read that image."},
        {"WebP.jpg", std::string("RIFF\x1a\0\0\0WEBPVP8 ", 16) + std::string(64, '\0'), "Could not read that image."},
        {"PNM.jpg", "P5\n60000 60000\n255\n" + std::string(64, '\0'), "Could not read that image."},
        {"BMP.jpg", std::string("BM6\0\0\0\0\0\0\0", 10) + std::string(64, '\0'), "Could not read that image."},
    };
    long worst = 0;
    std::string worst_name;
    for (const auto& c : cases) {
        const auto file = folder.path() / "picture.jpg";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        const auto probed = probe(file);
        EXPECT_TRUE(probed.said.starts_with(c.said)) << c.name << ": " << probed.said;
        EXPECT_LT(probed.peak_kib, kMemoryCeilingKiB) << c.name;
        std::printf("%-55s %8zu bytes  peak %5ld MiB  %s\n", c.name, c.bytes.size(), probed.peak_kib / 1024,
                    probed.said.c_str());
        if (probed.peak_kib > worst) {
            worst = probed.peak_kib;
            worst_name = c.name;
        }
    }
    std::printf("worst: %s, %ld MiB\n", worst_name.c_str(), worst / 1024);
}

}  // namespace
}  // namespace kestrium
