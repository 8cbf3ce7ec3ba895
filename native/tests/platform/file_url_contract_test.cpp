// What every system's file: URL file promises: a local absolute path goes to
// a URL and back unchanged, UTF-8 names are percent-encoded byte by byte, and
// anything that is not a local file (a web address, another machine, a
// relative path, a cut-off escape) is refused. Built against the file of the
// system under test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_url.h"

namespace kestrium {
namespace {

namespace fs = std::filesystem;

fs::path utf8_path(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

// As text (GoogleTest's own build here cannot print char8_t strings).
std::string generic_text(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

#ifdef _WIN32
constexpr const char* kRoot = "C:/";
constexpr const char* kRootUrl = "file:///C:/";
#else
constexpr const char* kRoot = "/";
constexpr const char* kRootUrl = "file:///";
#endif

struct Named {
    const char* name;      // below the root, UTF-8
    const char* url_tail;  // what follows the root's URL
};

TEST(FileUrlContract, EncodesUtf8NamesAndReadsThemBack) {
    const std::vector<Named> cases = {
        {"Users/ana/Contract.docx", "Users/ana/Contract.docx"},
        {"Matters/Lease draft v2.docx", "Matters/Lease%20draft%20v2.docx"},
        {"合同.docx", "%E5%90%88%E5%90%8C.docx"},
        {"Akte/Übersicht #1 100%.docx", "Akte/%C3%9Cbersicht%20%231%20100%25.docx"},
        {"a?b.docx", "a%3Fb.docx"},
    };
    for (const auto& c : cases) {
        const fs::path path = utf8_path(std::string(kRoot) + c.name);
        const auto url = file_url_from_path(path);
        ASSERT_TRUE(url) << c.name;
        EXPECT_EQ(*url, std::string(kRootUrl) + c.url_tail) << c.name;
        const auto back = path_from_file_url(*url);
        ASSERT_TRUE(back) << c.name;
        EXPECT_EQ(generic_text(*back), generic_text(path)) << c.name;
    }
}

TEST(FileUrlContract, RefusesWhatIsNoLocalFile) {
    const std::vector<std::string> refused = {
        "https://example.com/a.docx",  "file://server/share/a.docx",        "not a url",
        std::string(kRootUrl) + "a%2", std::string(kRootUrl) + "a%ZZ.docx", std::string(kRootUrl) + "a%00b.docx",
    };
    for (const auto& url : refused) EXPECT_FALSE(path_from_file_url(url)) << url;
    EXPECT_FALSE(file_url_from_path("relative/a.docx"));
}

TEST(FileUrlContract, ReadsTheLocalhostForm) {
    const auto path = path_from_file_url(std::string("file://localhost") + (kRootUrl + 7) + "a%20b.docx");
    ASSERT_TRUE(path);
    EXPECT_EQ(generic_text(*path), generic_text(utf8_path(std::string(kRoot) + "a b.docx")));
}

}  // namespace
}  // namespace kestrium
