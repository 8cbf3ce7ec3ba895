/*
 * Checks that payload_of_file turns a path into a name and Base64 contents, or into a message for
 * the user, using real files in a temporary directory.
 */
#include "intake/opened_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/file_size_limit.h"
#include "support/temp_dir.h"

namespace kestrium {
namespace {

TEST(OpenedFile, ReadsTheDocumentALinkPointsToUnderTheLinksName) {
    testing::TempDir dir;
    std::ofstream(dir.path() / "Lease.docx", std::ios::binary) << "PK\x03\x04";
    std::filesystem::create_symlink(dir.path() / "Lease.docx", dir.path() / "Link to lease.docx");

    const auto direct = payload_of_file(dir.path() / "Lease.docx");
    ASSERT_TRUE(direct) << direct.error();
    // The name is the last part of the path that was asked for. For the link below that is the
    // link's own name, although the bytes come from its target.
    EXPECT_EQ(direct->name, "Lease.docx");
    EXPECT_EQ(direct->bytes_b64, "UEsDBA==");

    const auto linked = payload_of_file(dir.path() / "Link to lease.docx");
    ASSERT_TRUE(linked) << linked.error();
    EXPECT_EQ(linked->name, "Link to lease.docx");
    EXPECT_EQ(linked->bytes_b64, "UEsDBA==");
}

TEST(OpenedFile, RefusesWhatCannotBeAttachedBeforeReadingIt) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir.path() / "Folder.docx");
    const auto large = dir.path() / "Large.pdf";
    std::ofstream(large, std::ios::binary).put('%');
    // Grows the one-byte file to one byte over the limit without writing that much data. The
    // stream above was a temporary, so the file is already closed here.
    std::filesystem::resize_file(large, kMaxFileBytes + 1);

    struct Case {
        std::filesystem::path path;
        std::string message;
    };
    // A folder is refused like a missing file even though its name ends in .docx.
    for (const auto& [path, message] : std::initializer_list<Case>{
             {dir.path() / "Missing.docx", "Could not open Missing.docx."},
             {dir.path() / "Folder.docx", "Could not open Folder.docx."},
             {large, kFileTooLarge},
         }) {
        const auto payload = payload_of_file(path);
        ASSERT_FALSE(payload) << path;
        EXPECT_EQ(payload.error(), message) << path;
    }
}

}  // namespace
}  // namespace kestrium
