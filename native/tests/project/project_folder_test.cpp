#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "bridge/host_state.h"
#include "foundation/base64.h"
#include "project/project_folder.h"
#include "stores/matters_store.h"
#include "support/host_fixture.h"

namespace kestrium {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders and replaces an existing file. The temporary stream closes at the
// end of the statement, so the bytes have left its buffer before the next scan looks.
void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Gives each test its own host and an empty folder. The folder is one level below the host's
// temporary directory, so a test can put files beside it that are outside the folder yet close by.
class ProjectFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = host.temp.path() / "Deal Folder";
        fs::create_directories(folder);
    }

    // Sets the dialog's answer on each call; tests of a cancelled or wrong choice therefore call
    // the command directly.
    Result<json> pick(bool persist = false) {
        host.dialogs->folder_answer = folder;
        return host.call("pick_project_folder", {{"persist", persist}});
    }
    Result<json> scan() { return host.call("scan_project_folder", json::object()); }
    Result<json> read(const std::string& rel_path) { return host.call("read_project_file", {{"relPath", rel_path}}); }

    // Keeps the order of the answer, so comparing the result checks the sorting as well.
    static std::vector<std::string> rel_paths(const json& scan) {
        std::vector<std::string> paths;
        for (const auto& file : scan["files"]) paths.push_back(file["rel_path"]);
        return paths;
    }

    // A new process: the state in memory is gone, the disk is not.
    void restart() {
        // The same host goes on with its root reset. A later scan or read has a folder again just
        // when the last pick was made with persist true.
        host.host.get<AllowedProjectFolder>().folder.with([](auto& root) { root.reset(); });
    }

    testing::HostFixture host;
    fs::path folder;
};

TEST_F(ProjectFolderTest, ListsWordAndPdfFilesOfTheRootAndItsDirectSubfolders) {
    write(folder / "b.docx", "word");
    write(folder / "A.PDF", "pdf!");
    write(folder / "notes.txt", "text");
    write(folder / "empty.docx", "");
    // One byte more than 25 * 1024 * 1024 = 26,214,400, the smallest size that counts as too
    // large.
    write(folder / "big.pdf", std::string(26'214'401, 'x'));
    write(folder / "Sub" / "c.docx", "word c");
    // Two levels down: it appears neither in the list nor in the counts below.
    write(folder / "Sub" / "Deeper" / "d.docx", "too deep");
    // These are skipped without being counted, or unsupported_count would be above 2. The spelling
    // of Thumbs.DB and DESKTOP.INI shows that case doesn't matter for them.
    for (const char* skipped :
         {"~$b.docx", ".hidden.pdf", "draft.docx.tmp", "Thumbs.DB", "DESKTOP.INI", ".git/x.docx"}) {
        write(folder / skipped, "skip me");
    }
    // Links are left out of list and counts alike, even one whose target is a listed file.
    fs::create_symlink(folder / "b.docx", folder / "link.docx");
    fs::create_symlink(host.temp.path(), folder / "outside");

    const auto result = pick();
    ASSERT_TRUE(result.ok()) << result.error();
    const json& scan = result.value();
    // Plain byte order would put "Sub/c.docx" before "b.docx", as capitals sort before small
    // letters.
    EXPECT_EQ(rel_paths(scan), (std::vector<std::string>{"A.PDF", "b.docx", "Sub/c.docx"}));
    EXPECT_EQ(scan["unsupported_count"], 2);  // notes.txt, empty.docx
    EXPECT_EQ(scan["too_large_count"], 1);
    // The temporary directory may itself be reached through a link, so the resolved path is the
    // one to compare.
    EXPECT_EQ(scan["root"], fs::canonical(folder).string());
    EXPECT_EQ(scan["folder_name"], "Deal Folder");

    const json& file = scan["files"][1];
    std::vector<std::string> keys;
    for (const auto& [key, value] : file.items()) keys.push_back(key);
    // The names are not in alphabetical order, so this also requires json to keep the order in
    // which the host wrote them.
    EXPECT_EQ(keys, (std::vector<std::string>{"rel_path", "name", "ext", "size_bytes", "modified_ms", "content_hash",
                                              "status"}));
    EXPECT_EQ(file["name"], "b.docx");
    EXPECT_EQ(file["ext"], "docx");
    EXPECT_EQ(file["size_bytes"], 4);
    EXPECT_EQ(file["content_hash"], "7058fcf636683f3d");  // FNV-1a 64 of "word"
    EXPECT_EQ(file["status"], "readable");
    EXPECT_EQ(scan["files"][0]["ext"], "pdf");
    struct stat info {};
    ::stat((folder / "b.docx").c_str(), &info);
    // Nanoseconds are cut down to whole milliseconds, not rounded: 12 s and 345,999,999 ns give
    // 12,345. The cast comes before the multiplication so that it is done in 64 bits.
    EXPECT_EQ(file["modified_ms"],
              static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000);
}

TEST_F(ProjectFolderTest, ListsAtMost200FilesAndDoesNotCountTheRest) {
    // One byte each, since an empty file would count as unsupported. The 50 files past the limit
    // must show up in neither count.
    for (int i = 0; i < 250; ++i) write(folder / ("f" + std::to_string(i) + ".docx"), "x");
    const auto result = pick();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value()["files"].size(), 200u);
    EXPECT_EQ(result.value()["unsupported_count"], 0);
    EXPECT_EQ(result.value()["too_large_count"], 0);
}

TEST_F(ProjectFolderTest, HashesAreCachedByPathSizeAndTime) {
    write(folder / "a.docx", "version one");
    ASSERT_TRUE(pick().ok());
    const std::string first = scan().value()["files"][0]["content_hash"];
    EXPECT_EQ(scan().value()["files"][0]["content_hash"], first);

    // Same size and modification time: the cached hash stands, proving the
    // rescan did not read the file.
    struct stat info {};
    ::stat((folder / "a.docx").c_str(), &info);
    // Both texts are 11 bytes long, so the size stays the same; writing does change the
    // modification time, which is put back next.
    write(folder / "a.docx", "version two");
    const timespec times[2] = {info.st_atim, info.st_mtim};
    ::utimensat(AT_FDCWD, (folder / "a.docx").c_str(), times, 0);
    EXPECT_EQ(scan().value()["files"][0]["content_hash"], first);

    // A new modification time: read and hashed again.
    const timespec later[2] = {info.st_atim, {info.st_mtim.tv_sec + 5, 0}};
    ::utimensat(AT_FDCWD, (folder / "a.docx").c_str(), later, 0);
    // The size is still 11 bytes, so the new time alone has to make the cached hash stale.
    EXPECT_NE(scan().value()["files"][0]["content_hash"], first);
}

TEST_F(ProjectFolderTest, FilesWhoseContentIsNotOnTheDiskAreNotRead) {
    // A sparse file has a size but no blocks, as a cloud placeholder.
    const fs::path placeholder = folder / "cloud.docx";
    { std::ofstream(placeholder) << ""; }
    // Growing an empty file this way writes no data: the size becomes 4096 while, on file systems
    // with sparse files, no blocks are in use.
    ASSERT_EQ(::truncate(placeholder.c_str(), 4096), 0);
    struct stat info {};
    ::stat(placeholder.c_str(), &info);
    // With blocks in use the file would look like any local one, and the test would have nothing
    // to show.
    if (info.st_blocks != 0) GTEST_SKIP() << "this file system stores no sparse files";
    const auto result = pick();
    ASSERT_TRUE(result.ok());
    // In nanoseconds, unlike modified_ms, so a change within the same millisecond still gives
    // another hash.
    const std::int64_t ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    const std::string claimed = "cloud:4096:" + std::to_string(ns);
    // FNV-1a over the claimed text in place of the content: each byte is mixed in by XOR before
    // the multiplication, which wraps at 64 bits.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : claimed) hash = (hash ^ c) * 0x100000001b3ULL;
    // Sixteen hex digits, padded with zeros, and the terminator.
    char expected[17];
    std::snprintf(expected, sizeof expected, "%016llx", static_cast<unsigned long long>(hash));
    EXPECT_EQ(result.value()["files"][0]["content_hash"], expected);
}

TEST_F(ProjectFolderTest, ReadsOnlyFilesInsideTheFolder) {
    write(folder / "deal.docx", "PK docx");
    write(folder / "Sub" / "memo.pdf", "%PDF");
    write(folder / "notes.txt", "text");
    write(folder / "big.pdf", std::string(26'214'401, 'x'));
    write(host.temp.path() / "secret.docx", "outside");
    fs::create_directories(folder / "folder.docx");
    fs::create_symlink(host.temp.path() / "secret.docx", folder / "escape.docx");
    fs::create_symlink(folder / "notes.txt", folder / "disguised.docx");
    fs::create_symlink(host.temp.path(), folder / "away");
    ASSERT_TRUE(pick().ok());

    const auto deal = read("deal.docx");
    ASSERT_TRUE(deal.ok()) << deal.error();
    EXPECT_EQ(deal.value(), (json{{"name", "deal.docx"}, {"bytes_b64", base64::encode("PK docx")}}));
    EXPECT_EQ(read("Sub/memo.pdf").value()["name"], "memo.pdf");

    // Outside and missing read alike, whether or not the outside file exists.
    constexpr const char* not_in_folder = "Could not find that file in the folder.";
    const struct {
        std::string rel_path;
        const char* message;
    } cases[] = {
        {"", not_in_folder},
        {"   ", not_in_folder},
        {(host.temp.path() / "secret.docx").string(), not_in_folder},
        {(host.temp.path() / "absent.docx").string(), not_in_folder},
        {"../secret.docx", not_in_folder},
        {"../absent.docx", not_in_folder},
        {"Sub/../../secret.docx", not_in_folder},
        {"Sub/../../absent.docx", not_in_folder},
        {"escape.docx", not_in_folder},
        {"away/secret.docx", not_in_folder},
        {"Sub/../away/secret.docx", not_in_folder},
        {".", not_in_folder},
        {"Sub/..", not_in_folder},
        {"missing.docx", not_in_folder},
        // A path is the name the scan listed, never a trimmed one.
        {"  deal.docx ", not_in_folder},
        {"deal.docx\n", not_in_folder},
        {std::string("deal.docx\0", 10), not_in_folder},
        {std::string("deal.docx\0.pdf", 14), not_in_folder},
        {std::string("Sub\0/memo.pdf", 13), not_in_folder},
        {"folder.docx", "That item is not a file."},
        {"big.pdf", "That file is larger than 25 MB."},
        {"notes.txt", "Kestrium reads Word (.docx) and PDF files."},
        {"disguised.docx", "Kestrium reads Word (.docx) and PDF files."},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.rel_path).error(), c.message) << c.rel_path;
}

// Names in any script, in a folder whose own name is not ASCII either, are
// listed as they are and read back by the name the list gives, also once the
// folder is restored from the disk after a restart.
TEST_F(ProjectFolderTest, NonAsciiNamesAreListedAndReadBack) {
    folder = host.temp.path() / "Akte Müller — 合同";
    const std::vector<std::string> names = {"Übersicht.docx",      "合同/条款 §3.pdf", "Cafe\u0301 NFD.docx",
                                            "Договор аренды.docx", "عقد.pdf",          "😀 emoji.docx"};
    for (const auto& name : names) write(folder / name, "content of " + name);
    ASSERT_TRUE(pick(true).ok());
    restart();
    const auto listed = scan();
    ASSERT_TRUE(listed.ok()) << listed.error();
    auto paths = rel_paths(listed.value());
    std::sort(paths.begin(), paths.end());
    auto expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(listed.value()["folder_name"], "Akte Müller — 合同");
    for (const auto& name : names) {
        const auto got = read(name);
        ASSERT_TRUE(got.ok()) << name << ": " << got.error();
        EXPECT_EQ(got.value()["bytes_b64"], base64::encode("content of " + name)) << name;
    }
}

// A name that is no UTF-8 (written by an old program in Latin-1) cannot be
// asked for by the page again: it is counted, not listed as a file that
// then cannot be found.
TEST_F(ProjectFolderTest, ANameThatIsNoUtf8IsNotListed) {
    write(folder / "caf\xe9.docx", "latin-1");
    write(folder / "ok.docx", "fine");
    const auto result = pick();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(rel_paths(result.value()), (std::vector<std::string>{"ok.docx"}));
    EXPECT_EQ(result.value()["unsupported_count"], 1);
}

TEST_F(ProjectFolderTest, ReadsFilesWhoseNamesStartOrEndWithSpacesExactlyAsListed) {
    const std::vector<std::string> names = {" leading.docx", "trailing .docx", "  both  .pdf", " Sub /memo.pdf",
                                            "tab\t.docx"};
    for (const auto& name : names) write(folder / name, "bytes of " + name);
    ASSERT_TRUE(pick().ok());
    const auto listed = rel_paths(scan().value());
    for (const auto& name : names) {
        ASSERT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << "[" << name << "] is not listed";
        const auto read_back = read(name);
        ASSERT_TRUE(read_back.ok()) << "[" << name << "]: " << read_back.error();
        EXPECT_EQ(read_back.value()["bytes_b64"], base64::encode("bytes of " + name)) << "[" << name << "]";
    }
}

TEST_F(ProjectFolderTest, RemembersTheFolderOnlyWhenAskedTo) {
    write(folder / "a.docx", "a");
    // With no folder a read is an error, while a scan answers null.
    EXPECT_EQ(read("a.docx").error(), "Connect a project folder first.");
    EXPECT_TRUE(scan().value().is_null());

    ASSERT_TRUE(pick(true).ok());
    restart();
    EXPECT_EQ(rel_paths(scan().value()), (std::vector<std::string>{"a.docx"}));
    EXPECT_TRUE(read("a.docx").ok());

    // The earlier pick was remembered, so this one must also remove that record and not merely add
    // none.
    ASSERT_TRUE(pick(false).ok());
    restart();
    EXPECT_TRUE(scan().value().is_null());

    // A remembered folder deleted from the disk is forgotten without error.
    ASSERT_TRUE(pick(true).ok());
    restart();
    // Removed after the restart, so the scan has to start from the remembered path and find
    // nothing there.
    fs::remove_all(folder);
    EXPECT_TRUE(scan().value().is_null());
    EXPECT_EQ(read("a.docx").error(), "Connect a project folder first.");
}

TEST_F(ProjectFolderTest, DisconnectAndClearingTheHistoryForgetTheFolder) {
    write(folder / "a.docx", "a");
    ASSERT_TRUE(pick(true).ok());
    EXPECT_TRUE(host.call("disconnect_project_folder", json::object()).value().is_null());
    EXPECT_TRUE(scan().value().is_null());
    // The null scan alone could come from memory; this shows that the record on the disk is gone
    // too.
    EXPECT_FALSE(fs::exists(project_folder_pointer(host.host.get<DataFolder>())));

    ASSERT_TRUE(pick(true).ok());
    ASSERT_TRUE(host.call("matters_clear", json::object()).ok());
    restart();
    EXPECT_TRUE(scan().value().is_null());
}

// Signing out (which clears the matters) while the folder dialog is open or
// the folder is still being hashed: the pick finishes for an account that is
// gone, so the folder it chose is neither connected nor remembered, and the
// next account's home cannot list or open its files, even after a restart.
TEST_F(ProjectFolderTest, APickThatLosesTheRaceWithAClearConnectsNothing) {
    write(folder / "Client merger.docx", "privileged");
    auto& project = host.host.get<AllowedProjectFolder>();
    auto& data = host.host.get<DataFolder>();
    host.dialogs->while_picking = [&] { ASSERT_TRUE(matters_clear(data, project).ok()); };
    const auto raced = pick(true);
    host.dialogs->while_picking = nullptr;
    ASSERT_FALSE(raced.ok());
    EXPECT_EQ(raced.error(), "cancelled");

    EXPECT_TRUE(scan().value().is_null());
    EXPECT_EQ(read("Client merger.docx").error(), "Connect a project folder first.");
    EXPECT_FALSE(fs::exists(data.path / "project_folder.txt"));
    EXPECT_TRUE(*project.cache.with([](auto& cache) { return cache.hashes.empty(); }));
    restart();
    EXPECT_TRUE(scan().value().is_null());

    // A pick that began after the clear connects as always.
    ASSERT_TRUE(pick(true).ok());
    restart();
    EXPECT_EQ(rel_paths(scan().value()), (std::vector<std::string>{"Client merger.docx"}));
}

// Disconnect pressed while a switch of folder is still being hashed: the
// user's last word is to connect nothing, so the pick that ends afterwards
// neither connects its folder nor brings it back at the next start.
TEST_F(ProjectFolderTest, APickThatADisconnectOvertookConnectsNothing) {
    write(folder / "Client merger.docx", "privileged");
    auto& project = host.host.get<AllowedProjectFolder>();
    auto& data = host.host.get<DataFolder>();
    // Run as the command itself: this callback is on the pick's worker.
    host.dialogs->while_picking = [&] { ASSERT_TRUE(disconnect_project_folder(project, data).ok()); };
    const auto raced = pick(true);
    host.dialogs->while_picking = nullptr;
    ASSERT_FALSE(raced.ok());
    EXPECT_EQ(raced.error(), "cancelled");
    EXPECT_TRUE(scan().value().is_null());
    EXPECT_FALSE(fs::exists(project_folder_pointer(data)));
    restart();
    EXPECT_TRUE(scan().value().is_null());
}

// Two picks in quick succession (home left and opened again while the first
// was still out): the newer pick's folder is the one connected and
// remembered, and the older one, ending last, changes nothing; a newer
// dialog that is dismissed takes nothing from the older pick.
TEST_F(ProjectFolderTest, TheFolderChosenLastIsTheOneConnected) {
    write(folder / "First deal.docx", "first");
    const fs::path second = host.temp.path() / "Second Deal";
    write(second / "Second deal.docx", "second");
    std::optional<Result<json>> newer;
    // The newer pick runs on the older one's worker, as the command itself:
    // the fixture's call() waits on the test's own thread and cannot be
    // entered again from another.
    const auto pick_directly = [&] {
        return pick_project_folder(true, *host.dialogs, host.host.get<AllowedProjectFolder>(),
                                   host.host.get<DataFolder>());
    };
    int dialogs = 0;
    host.dialogs->while_picking = [&] {
        // The second pick runs from start to end while the first is out.
        if (dialogs++ % 2) return;
        host.dialogs->folder_answer = second;
        newer = pick_directly();
        host.dialogs->folder_answer = folder;
    };
    const auto older = pick(true);
    host.dialogs->while_picking = nullptr;
    ASSERT_TRUE(newer.has_value());
    ASSERT_TRUE(newer->ok());
    ASSERT_FALSE(older.ok());
    EXPECT_EQ(older.error(), "cancelled");
    EXPECT_EQ(rel_paths(scan().value()), (std::vector<std::string>{"Second deal.docx"}));
    EXPECT_EQ(read("First deal.docx").error(), "Could not find that file in the folder.");
    restart();
    EXPECT_EQ(rel_paths(scan().value()), (std::vector<std::string>{"Second deal.docx"}));

    // A second dialog dismissed leaves the first pick's folder in place.
    host.dialogs->while_picking = [&] {
        if (dialogs++ % 2) return;
        host.dialogs->folder_answer.reset();
        newer = pick_directly();
        host.dialogs->folder_answer = folder;
    };
    ASSERT_TRUE(pick(true).ok());
    host.dialogs->while_picking = nullptr;
    EXPECT_EQ(newer->error(), "cancelled");
    restart();
    EXPECT_EQ(rel_paths(scan().value()), (std::vector<std::string>{"First deal.docx"}));
}

TEST_F(ProjectFolderTest, PickingChecksTheChoice) {
    // An empty answer stands for a dialog the user closed without choosing.
    host.dialogs->folder_answer.reset();
    EXPECT_EQ(host.call("pick_project_folder", {{"persist", true}}).error(), "cancelled");
    host.dialogs->folder_answer = host.temp.path() / "does not exist";
    EXPECT_EQ(host.call("pick_project_folder", {{"persist", true}}).error(), "Could not open that folder.");
    host.dialogs->folder_answer = fs::path("relative/folder");
    EXPECT_EQ(host.call("pick_project_folder", {{"persist", true}}).error(), "Could not open that folder.");
    // A string where a bool belongs is an error that names the argument; the rest of its wording
    // is left open.
    EXPECT_NE(host.call("pick_project_folder", {{"persist", "yes"}}).error().find("persist"), std::string::npos);
}

TEST_F(ProjectFolderTest, AFolderThatCannotBeListedNeedsReconnecting) {
    // Root may list a folder whatever its permissions, so the failure could not be brought about.
    if (::geteuid() == 0) GTEST_SKIP() << "running as root: folder permissions do not apply";
    write(folder / "a.docx", "a");
    ASSERT_TRUE(pick(true).ok());
    fs::permissions(folder, fs::perms::none);
    // Unlike a deleted folder, one that exists but can't be listed is an error and not null, both
    // from memory and, after the restart, from the remembered path.
    EXPECT_EQ(scan().error(), "reconnect_needed");
    restart();
    EXPECT_EQ(scan().error(), "reconnect_needed");
    // Gives the permissions back; without them the folder could not be listed and emptied when the
    // temporary directory is cleared.
    fs::permissions(folder, fs::perms::owner_all);
}

}  // namespace
}  // namespace kestrium
