/*
 * Drives the matters_save, matters_load and matters_clear commands through a HostFixture and
 * checks both their replies and what they leave on disk. Every test builds its own host with a
 * data folder inside its own temporary folder, so no test sees another's history. Where a state
 * can't be reached through the commands, the tests prepare or inspect the folder and matters.bin
 * directly.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <fstream>

#include "bridge/host_state.h"
#include "stores/matters_store.h"
#include "support/host_fixture.h"

namespace kestrium {
namespace {

// The folder need not exist yet: a test that writes into it before the first save has to create
// it.
std::filesystem::path data_folder(testing::HostFixture& host) { return host.host.get<DataFolder>().path; }

TEST(MattersStore, SavesExactlyAndClearsWithTheProjectFolder) {
    testing::HostFixture host;
    EXPECT_TRUE(host.call("matters_load", json::object()).value().is_null());

    // Mixes two-byte and four-byte UTF-8 with a newline and a tab, so trimming or re-encoding
    // would break the comparison.
    const std::string blob = "v1:\u00e9ncrypted+/=\n\tblob \U0001F512";
    ASSERT_TRUE(host.call("matters_save", {{"data", blob}}).ok());
    EXPECT_EQ(host.call("matters_load", json::object()).value(), blob);
    // A shorter second save shows that nothing of the longer blob survives behind it.
    ASSERT_TRUE(host.call("matters_save", {{"data", "shorter"}}).ok());
    EXPECT_EQ(host.call("matters_load", json::object()).value(), "shorter");

    auto& project = host.host.get<AllowedProjectFolder>();
    // Seeds the folder, its hash cache and the remembered path, so the clear below has project
    // state to remove besides the history.
    project.folder.with([](auto& folder) { folder = std::filesystem::path("/some/project"); });
    project.cache.with([](auto& cache) { cache.hashes[{"a.docx", 1, 2}] = "hash"; });
    std::ofstream(data_folder(host) / "project_folder.txt") << "/some/project";

    ASSERT_TRUE(host.call("matters_clear", json::object()).ok());
    EXPECT_TRUE(host.call("matters_load", json::object()).value().is_null());
    EXPECT_FALSE(*project.folder.with([](auto& folder) { return folder.has_value(); }));
    EXPECT_TRUE(*project.cache.with([](auto& cache) { return cache.hashes.empty(); }));
    EXPECT_FALSE(std::filesystem::exists(data_folder(host) / "project_folder.txt"));
    // Clearing again, with nothing left, is still a success.
    EXPECT_TRUE(host.call("matters_clear", json::object()).ok());
}

TEST(MattersStore, TheHistoryIsPrivateToTheUser) {
    testing::HostFixture host;
    std::filesystem::create_directories(data_folder(host));
    std::filesystem::permissions(data_folder(host), std::filesystem::perms::all);  // as a web view might leave it
    ASSERT_TRUE(host.call("matters_save", {{"data", "secret"}}).ok());
    struct stat file_info {};
    struct stat folder_info {};
    ASSERT_EQ(::stat((data_folder(host) / "matters.bin").c_str(), &file_info), 0);
    ASSERT_EQ(::stat(data_folder(host).c_str(), &folder_info), 0);
    // The mask drops the file type bits that st_mode also carries. The folder began as 0777, so
    // the save must tighten an existing folder too.
    EXPECT_EQ(file_info.st_mode & 0777, 0600u);
    EXPECT_EQ(folder_info.st_mode & 0777, 0700u);
}

// A disk that fills up mid-write: the process may write no file past 4 KiB.
// Writing in place would already have cut the old history short.
TEST(MattersStore, AFailedSaveKeepsTheSavedHistory) {
    testing::HostFixture host;
    const std::string saved(3000, 'h');
    ASSERT_TRUE(host.call("matters_save", {{"data", saved}}).ok());

    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // By default SIGXFSZ ends the process; when it is ignored, the oversized write fails with an
    // error instead.
    const auto previous_signal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // Only the soft limit drops, so the process may raise it again afterwards. The 3,000 saved
    // bytes fit under 4,096; the 100,000 new ones don't.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcome is kept and checked later, since the limit and the signal handling are
    // process-wide and must be restored first.
    const auto failed = host.call("matters_save", {{"data", std::string(100000, 'n')}});
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previous_signal);

    EXPECT_EQ(failed.error(), "storage unavailable");
    EXPECT_EQ(host.call("matters_load", json::object()).value(), saved);
    int files = 0;  // no temporary file is left behind
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(data_folder(host))) ++files;
    EXPECT_EQ(files, 1);
}

TEST(MattersStore, UnreadableHistoryIsStorageUnavailable) {
    testing::HostFixture host;
    std::filesystem::create_directories(data_folder(host));
    // The byte 0xff never occurs in valid UTF-8.
    std::ofstream(data_folder(host) / "matters.bin", std::ios::binary) << "not \xff utf-8";
    EXPECT_EQ(host.call("matters_load", json::object()).error(), "storage unavailable");
    std::filesystem::remove(data_folder(host) / "matters.bin");
    // A non-empty directory under the file's name can neither be read as a file nor deleted by a
    // plain remove, so load and clear both have to report failure.
    std::filesystem::create_directories(data_folder(host) / "matters.bin" / "not a file");
    EXPECT_EQ(host.call("matters_load", json::object()).error(), "storage unavailable");
    EXPECT_EQ(host.call("matters_clear", json::object()).ok(), false);
}

}  // namespace
}  // namespace kestrium
