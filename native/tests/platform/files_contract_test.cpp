// What every system's files file promises, run against the file of the system
// under test (files_posix on Linux, files_windows under Wine): whole reads,
// replacement as one step that leaves nothing behind, UTF-8 names, facts
// without following a link, and reading what was opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/utf8_path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kestrium::platform {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class Scratch {
public:
    Scratch() {
        std::random_device random;
        path_ = temp_dir() / ("kestrium-files-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(utf8_from_path(entry.path().filename()));
    return names;
}

TEST(FilesContract, WritesReplacesAndReadsBackUnderEveryName) {
    const std::vector<std::string> names = {"matters.bin", "Lease draft v2.docx", "合同.docx", "Übersicht — 2026.txt"};
    for (const auto& name : names) {
        Scratch scratch;
        const fs::path path = scratch.path() / path_from_utf8(name);
        std::string read;
        EXPECT_EQ(read_file(path, read), FileRead::missing) << name;
        ASSERT_TRUE(write_file_atomically(path, "first", false)) << name;
        ASSERT_EQ(replace_file(path, std::string("second\r\n\0third", 14), true), FileWrite::ok) << name;
        ASSERT_EQ(read_file(path, read), FileRead::ok) << name;
        EXPECT_EQ(read, std::string("second\r\n\0third", 14)) << name;
        // Only the file itself: no temporary file is left beside it.
        EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{name}) << name;
        const auto facts = file_facts(path);
        ASSERT_TRUE(facts) << name;
        EXPECT_EQ(facts->kind, FileFacts::Kind::file) << name;
        EXPECT_EQ(facts->size, 14u) << name;
        EXPECT_GT(facts->modified_ns, 1'600'000'000'000'000'000) << name;  // after 2020
        EXPECT_TRUE(facts->content_on_disk) << name;
    }
}

TEST(FilesContract, AWriteIntoAMissingFolderFailsAndChangesNothing) {
    Scratch scratch;
    EXPECT_FALSE(write_file_atomically(scratch.path() / "no such folder" / "a.txt", "x", false));
    EXPECT_EQ(replace_file(scratch.path() / "no such folder" / "a.txt", "x", false), FileWrite::failed);
    EXPECT_TRUE(names_in(scratch.path()).empty());
}

// A folder (or a read-only file on Windows) in the way is no program holding
// the file: the user is not told to close something that is not open.
TEST(FilesContract, AFolderInTheWayIsAFailureNotAHeldFile) {
    Scratch scratch;
    const fs::path folder = scratch.path() / "Redline.docx";
    fs::create_directory(folder);
    EXPECT_EQ(replace_file(folder, "x", false), FileWrite::failed);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"Redline.docx"});
}

TEST(FilesContract, CreatesFoldersWithTheirParents) {
    Scratch scratch;
    const fs::path folder = scratch.path() / path_from_utf8("données") / "app.kestrium.desktop";
    ASSERT_TRUE(create_folder(folder, true));
    ASSERT_TRUE(create_folder(folder, true));  // again: it exists
    const auto facts = file_facts(folder);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->kind, FileFacts::Kind::folder);
    EXPECT_TRUE(write_file_atomically(folder / "matters.bin", "x", true));
    EXPECT_FALSE(file_facts(scratch.path() / "missing"));
}

TEST(FilesContract, ReadsTheFileItOpened) {
    Scratch scratch;
    const fs::path path = scratch.path() / path_from_utf8("合同 draft.docx");
    const std::string content(200'000, 'k');
    ASSERT_TRUE(write_file_atomically(path, content, false));
    OpenFailure failure = OpenFailure::failed;
    auto opened = open_for_reading(path, failure);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->real_path().filename(), path.filename());
    EXPECT_EQ(fs::canonical(opened->real_path()), fs::canonical(path));
    const auto facts = opened->facts();
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->size, content.size());
    std::string read;
    int pieces = 0;
    EXPECT_TRUE(opened->read([&](std::string_view piece) {
        read.append(piece);
        ++pieces;
        return true;
    }));
    EXPECT_EQ(read, content);
    EXPECT_GT(pieces, 1);
    EXPECT_FALSE(open_for_reading(scratch.path() / "missing.docx", failure));
    EXPECT_EQ(failure, OpenFailure::failed);
}

#ifdef _WIN32
// Word opens a document without FILE_SHARE_DELETE: Windows refuses to
// replace it until Word lets go, and the user must be told why.
TEST(FilesWindows, AFileAnotherProgramHoldsIsReportedAndKeptWhole) {
    Scratch scratch;
    const fs::path path = scratch.path() / "Contract.docx";
    ASSERT_TRUE(write_file_atomically(path, "as Word shows it", false));
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(replace_file(path, "the redline", false), FileWrite::held_by_another_program);
    CloseHandle(held);
    std::string read;
    ASSERT_EQ(read_file(path, read), FileRead::ok);
    EXPECT_EQ(read, "as Word shows it");
    EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"Contract.docx"});
    // Once it is closed there, saving again works.
    EXPECT_EQ(replace_file(path, "the redline", false), FileWrite::ok);
    ASSERT_EQ(read_file(path, read), FileRead::ok);
    EXPECT_EQ(read, "the redline");
}

TEST(FilesWindows, AReadOnlyFileIsAFailureNotAHeldFile) {
    Scratch scratch;
    const fs::path path = scratch.path() / "Signed.docx";
    ASSERT_TRUE(write_file_atomically(path, "signed", false));
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(replace_file(path, "changed", false), FileWrite::failed);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::string read;
    ASSERT_EQ(read_file(path, read), FileRead::ok);
    EXPECT_EQ(read, "signed");
}
#endif

}  // namespace
}  // namespace kestrium::platform
