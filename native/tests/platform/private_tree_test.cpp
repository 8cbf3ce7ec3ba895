#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace kestrium {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// As a web view leaves its storage with the usual umask: folders 0755 and
// files 0644, and a link that points out of the folder.
TEST(PrivateTree, FoldersBecome0700AndFiles0600AndLinksAreNotFollowed) {
    testing::TempDir temp;
    const fs::path data = temp.path() / "data";
    const fs::path storage = data / "webview" / "localstorage";
    fs::create_directories(storage);
    std::ofstream(storage / "kestrium_localhost_0.localstorage") << "signed-in e-mail";
    std::ofstream(data / "matters.json") << "{}";
    const fs::path outside = temp.path() / "someone-elses.txt";
    std::ofstream(outside) << "not ours";
    fs::create_symlink(outside, data / "link");
    for (const auto& path : {data, data / "webview", storage}) ::chmod(path.c_str(), 0755);
    for (const auto& path : {storage / "kestrium_localhost_0.localstorage", data / "matters.json", outside})
        ::chmod(path.c_str(), 0644);

    ASSERT_TRUE(platform::make_tree_private(data));

    for (const auto& path : {data, data / "webview", storage}) EXPECT_EQ(mode_of(path), 0700U) << path;
    EXPECT_EQ(mode_of(storage / "kestrium_localhost_0.localstorage"), 0600U);
    EXPECT_EQ(mode_of(data / "matters.json"), 0600U);
    EXPECT_EQ(mode_of(outside), 0644U);
}

TEST(PrivateTree, AMissingFolderIsCreatedPrivate) {
    testing::TempDir temp;
    const fs::path data = temp.path() / "share" / "app.kestrium.desktop";
    ASSERT_TRUE(platform::make_tree_private(data));
    EXPECT_EQ(mode_of(data), 0700U);
}

}  // namespace
}  // namespace kestrium
