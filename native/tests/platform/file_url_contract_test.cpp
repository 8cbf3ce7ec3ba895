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

// Every printable ASCII character in a name, encoded as GLib encodes it on
// Linux: the same name gives the same URL on both systems, and comes back.
TEST(FileUrlContract, EncodesEveryAsciiCharacterAsGlibDoes) {
    const std::string kept = "!$&'()*+,-.:=@_~";
    for (char c = ' '; c <= '~'; ++c) {
        if (c == '/') continue;
#ifdef _WIN32
        if (c == '\\') continue;  // a separator there
#endif
        const bool as_is = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           kept.find(c) != std::string::npos;
        static constexpr char kHex[] = "0123456789ABCDEF";
        const std::string encoded = as_is ? std::string(1, c)
                                          : std::string{'%', kHex[static_cast<unsigned char>(c) >> 4],
                                                        kHex[static_cast<unsigned char>(c) & 0xF]};
        const fs::path path = utf8_path(std::string(kRoot) + "a" + c + "b.docx");
        const auto url = file_url_from_path(path);
        ASSERT_TRUE(url) << c;
        EXPECT_EQ(*url, std::string(kRootUrl) + "a" + encoded + "b.docx") << c;
        const auto back = path_from_file_url(*url);
        ASSERT_TRUE(back) << c;
        EXPECT_EQ(generic_text(*back), generic_text(path)) << c;
    }
}

TEST(FileUrlContract, RefusesWhatIsNoLocalFile) {
    const std::vector<std::string> refused = {
        "https://example.com/a.docx",
        "file://server/share/a.docx",
        "not a url",
        std::string(kRootUrl) + "a%2",
        std::string(kRootUrl) + "a%ZZ.docx",
        std::string(kRootUrl) + "a%00b.docx",
        // An escaped separator would split a name in two.
        std::string(kRootUrl) + "Matters%2F..%2Fa.docx",
        std::string(kRootUrl) + "Matters%2f..%2fa.docx",
    };
    for (const auto& url : refused) EXPECT_FALSE(path_from_file_url(url)) << url;
    EXPECT_FALSE(file_url_from_path("relative/a.docx"));
}

TEST(FileUrlContract, ReadsTheLocalhostForm) {
    const auto path = path_from_file_url(std::string("file://localhost") + (kRootUrl + 7) + "a%20b.docx");
    ASSERT_TRUE(path);
    EXPECT_EQ(generic_text(*path), generic_text(utf8_path(std::string(kRoot) + "a b.docx")));
}

#ifdef _WIN32
// A share's file (\\server\share\…, where a firm's matters often are) has
// a URL too, the whole path below an empty host; "\\" escaped or as it is,
// and the device namespaces, are no file's.
TEST(FileUrlWindows, SharesFilesGoToAUrlAndBack) {
    const std::vector<Named> cases = {
        {"\\\\fs01\\Matters\\Lease draft.docx", "file:////fs01/Matters/Lease%20draft.docx"},
        {"\\\\fs01.firm.local\\Akte\\合同 #2.docx", "file:////fs01.firm.local/Akte/%E5%90%88%E5%90%8C%20%232.docx"},
    };
    for (const auto& c : cases) {
        const fs::path path = utf8_path(c.name);
        const auto url = file_url_from_path(path);
        ASSERT_TRUE(url) << c.name;
        EXPECT_EQ(*url, c.url_tail) << c.name;
        const auto back = path_from_file_url(*url);
        ASSERT_TRUE(back) << c.name;
        EXPECT_EQ(back->wstring(), path.wstring()) << c.name;
    }
    for (const std::string url : {"file:///C:/Matters%5C..%5Ca.docx", "file:///C:/Matters\\a.docx",
                                  "file:////?/C:/a.docx", "file:////./pipe/x", "file://///a.docx", "file:////fs01"}) {
        EXPECT_FALSE(path_from_file_url(url)) << url;
    }
    EXPECT_FALSE(file_url_from_path(utf8_path("\\\\?\\C:\\a.docx")));
    EXPECT_FALSE(file_url_from_path(utf8_path("C:a.docx")));
}
#endif

}  // namespace
}  // namespace kestrium
