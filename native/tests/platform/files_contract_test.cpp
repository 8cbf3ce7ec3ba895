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

// A name may take the whole 255 a folder entry allows: the temporary file
// beside it must still fit.
TEST(FilesContract, ReplacesAFileWhoseNameIsAsLongAsAllowed) {
    Scratch scratch;
    const fs::path path = scratch.path() / (std::string(250, 'n') + ".docx");
    ASSERT_EQ(replace_file(path, "first", false), FileWrite::ok);
    ASSERT_EQ(replace_file(path, "second", true), FileWrite::ok);
    std::string read;
    ASSERT_EQ(read_file(path, read), FileRead::ok);
    EXPECT_EQ(read, "second");
    EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{path.filename().string()});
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

// A matter's folder can lie deeper than the 260 characters Windows once
// allowed a whole path; its files are written, read and replaced there too.
TEST(FilesWindows, WorksBeyondTheOldPathLimit) {
    Scratch scratch;
    fs::path folder = scratch.path();
    for (int level = 0; level < 6; ++level) folder /= std::string(60, static_cast<char>('a' + level));
    ASSERT_GT(folder.wstring().size(), static_cast<std::size_t>(MAX_PATH));
    ASSERT_TRUE(create_folder(folder, true));
    const fs::path path = folder / path_from_utf8("合同 redline.docx");
    ASSERT_EQ(replace_file(path, "first", false), FileWrite::ok);
    ASSERT_EQ(replace_file(path, "second", true), FileWrite::ok);
    std::string read;
    ASSERT_EQ(read_file(path, read), FileRead::ok);
    EXPECT_EQ(read, "second");
    const auto facts = file_facts(path);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->size, 6u);
    // (Wine cannot give such a file's real path, so real_path is not asked.)
    OpenFailure failure = OpenFailure::failed;
    auto opened = open_for_reading(path, failure);
    ASSERT_TRUE(opened);
    const auto opened_facts = opened->facts();
    ASSERT_TRUE(opened_facts);
    EXPECT_EQ(opened_facts->size, 6u);
    // The folder's entries through the wide API (std::filesystem here
    // cannot list a folder this deep).
    std::vector<std::wstring> entries;
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW((L"\\\\?\\" + folder.wstring() + L"\\*").c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do {
        if (std::wstring_view(found.cFileName) != L"." && std::wstring_view(found.cFileName) != L"..")
            entries.push_back(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    EXPECT_EQ(entries, std::vector<std::wstring>{path.filename().wstring()});
}

// Names Windows keeps for devices (CON, NUL, COM1…, with or without an
// extension), names it silently shortens (a trailing dot or space), and
// characters it forbids (":" would even name a hidden stream of another
// file) are refused, and nothing is written under any other name.
TEST(FilesWindows, RefusesNamesWindowsCannotHoldAsTheyAre) {
    const std::vector<std::string> names = {"CON",       "con.docx", "NUL",       "nul.txt",  "COM1",
                                            "com9.docx", "LPT1",     "PRN.docx",  "AUX",      "CONIN$",
                                            "report.",   "report ",  "report. .", "a:b",      "Contract.docx:hidden",
                                            "a<b.docx",  "a>b.docx", "a\"b.docx", "a|b.docx", "a?b.docx",
                                            "a*b.docx",  "tab\tname"};
    for (const auto& name : names) {
        Scratch scratch;
        const fs::path carrier = scratch.path() / "Contract.docx";
        ASSERT_TRUE(write_file_atomically(carrier, "as signed", false));
        const fs::path path = scratch.path() / path_from_utf8(name);
        EXPECT_EQ(replace_file(path, "the redline", false), FileWrite::failed) << name;
        EXPECT_FALSE(write_file_atomically(path, "the redline", false)) << name;
        EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"Contract.docx"}) << name;
        std::string read;
        ASSERT_EQ(read_file(carrier, read), FileRead::ok) << name;
        EXPECT_EQ(read, "as signed") << name;
    }
    // Names that only look like those are ordinary.
    for (const std::string name : {"CONTRACT.docx", "COM10.docx", "console.txt", "NULL", ".docx", "a.b.c"}) {
        Scratch scratch;
        EXPECT_EQ(replace_file(scratch.path() / name, "x", false), FileWrite::ok) << name;
        EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{name}) << name;
    }
}

// Programs that open a file with FILE_SHARE_DELETE (an indexer, a viewer)
// let it be replaced or not, depending on the Windows version: either the
// new content is there whole, or the old one is kept and the user is told.
TEST(FilesWindows, AFileHeldWithDeleteSharingIsReplacedOrKeptWhole) {
    Scratch scratch;
    const fs::path path = scratch.path() / "Contract.docx";
    ASSERT_TRUE(write_file_atomically(path, "as Word shows it", false));
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const FileWrite written = replace_file(path, "the redline", false);
    CloseHandle(held);
    std::string read;
    ASSERT_EQ(read_file(path, read), FileRead::ok);
    if (written == FileWrite::ok) {
        EXPECT_EQ(read, "the redline");
    } else {
        EXPECT_EQ(written, FileWrite::held_by_another_program);
        EXPECT_EQ(read, "as Word shows it");
    }
    EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"Contract.docx"});
}
#endif

}  // namespace
}  // namespace kestrium::platform
