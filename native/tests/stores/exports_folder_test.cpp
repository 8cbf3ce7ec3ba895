/*
 * Checks that clearing the exports folder removes it with all its content, leaves its neighbours
 * alone, and accepts that there may be nothing to remove.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "stores/exports_folder.h"
#include "support/temp_dir.h"

namespace kestrium {
namespace {

TEST(ExportsFolder, AStaleFolderIsGoneWithEverythingInIt) {
    testing::TempDir temp;
    const auto stale = exports_folder(temp.path());
    std::filesystem::create_directories(stale / "nested");
    std::ofstream(stale / "old.docx") << "old export";
    std::ofstream(stale / "nested" / "older.pdf") << "older export";
    std::ofstream(temp.path() / "unrelated.txt") << "not ours";

    remove_exports_folder(temp.path());

    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "unrelated.txt"));
}

TEST(ExportsFolder, NoFolderToRemoveIsNotAnError) {
    testing::TempDir temp;
    remove_exports_folder(temp.path());
    // Here even the parent folder is missing, which must pass as quietly as a missing exports
    // folder.
    remove_exports_folder(temp.path() / "does-not-exist");
    EXPECT_TRUE(std::filesystem::exists(temp.path()));
}

}  // namespace
}  // namespace kestrium
