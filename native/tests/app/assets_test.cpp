/*
 * Tests serving the web client from an embedded table, using a small fixture client whose source
 * files are also on disk. Paths go through serve_asset, and the answers are compared with the
 * files' bytes, the table's types and the expected headers. The tests cover the found paths, the
 * full header list, the paths that must give 404, and the compression and policy rules.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "app/assets.h"

namespace kestrium {
AssetTable fixture_web_client();

namespace {

// Binary mode keeps line endings as they are, so the bytes can be compared exactly. A file that
// cannot be opened reads as an empty string.
std::string fixture_file(const std::string& relative) {
    std::ifstream in(std::string(KESTRIUM_TEST_ASSETS) + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pointer refers into the response and must not outlive it. Names are compared with case, and
// the first match is returned.
const std::string* header(const platform::AssetResponse& response, const std::string& name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) return &value;
    }
    return nullptr;
}

TEST(Assets, ServesEmbeddedFilesByPathWithIndexAsTheDefault) {
    const auto table = fixture_web_client();
    const struct {
        const char* path;
        const char* file;
        const char* type;
    } cases[] = {
        {"/", "index.html", "text/html; charset=utf-8"},
        {"", "index.html", "text/html; charset=utf-8"},
        {"/index.html", "index.html", "text/html; charset=utf-8"},
        {"/assets/app.js", "assets/app.js", "text/javascript; charset=utf-8"},
        {"/assets/app.css", "assets/app.css", "text/css; charset=utf-8"},
        {"/assets/worker.mjs", "assets/worker.mjs", "text/javascript; charset=utf-8"},
        {"/assets/mark.svg", "assets/mark.svg", "image/svg+xml"},
        {"/assets/manifest.json", "assets/manifest.json", "application/json"},
    };
    for (const auto& c : cases) {
        const auto response = serve_asset(table, c.path, "default-src 'self'");
        EXPECT_EQ(response.status, 200) << c.path;
        EXPECT_EQ(response.content_type, c.type) << c.path;
        EXPECT_EQ(response.body, fixture_file(c.file)) << c.path;
    }
}

// The web view takes the header list as the whole set of headers: an asset
// sent without its type in that list is dropped under "nosniff" (a style
// sheet silently, leaving the app unstyled).
TEST(Assets, EveryKindIsSentWithItsTypeInTheHeaderList) {
    const auto table = fixture_web_client();
    for (std::size_t i = 0; i < table.count; ++i) {
        const std::string path(table.items[i].path);
        const auto response = serve_asset(table, path, "default-src 'self'");
        const auto headers = platform::response_headers(response);
        // Every match is collected, so a type sent twice fails just as a missing one does.
        std::vector<std::string> types;
        for (const auto& [name, value] : headers) {
            if (name == "Content-Type") types.push_back(value);
        }
        ASSERT_EQ(types.size(), 1u) << path;
        EXPECT_EQ(types[0], table.items[i].content_type) << path;
        // The comparison above would still pass if the table itself held the generic type; this
        // one would not.
        EXPECT_NE(types[0], "application/octet-stream") << path;
        EXPECT_NE(std::find(headers.begin(), headers.end(),
                            std::pair<std::string, std::string>("X-Content-Type-Options", "nosniff")),
                  headers.end())
            << path;
    }
    // The type has to be the first header here, and a 404 carries one too.
    EXPECT_EQ(platform::response_headers(serve_asset(table, "/missing.css", "")).front().second,
              "text/plain; charset=utf-8");
}

TEST(Assets, AnythingElseIsNotFound) {
    const auto table = fixture_web_client();
    // These show that paths are matched whole: letter case, a trailing slash or a query string is
    // enough to miss.
    for (const char* path : {"/missing.html", "/assets/", "/assets", "/index.html/", "/../index.html", "/ASSETS/app.js",
                             "/assets/app.js?x=1"}) {
        EXPECT_EQ(serve_asset(table, path, "").status, 404) << path;
    }
}

TEST(Assets, EmbedsCompressedAndOnlyThePageCarriesThePolicy) {
    const auto table = fixture_web_client();
    // The fixture holds one page and five assets; adding or removing a file means changing this
    // number.
    ASSERT_EQ(table.count, 6u);
    // Strictly smaller, so a fixture too short to shrink under compression would fail here.
    for (std::size_t i = 0; i < table.count; ++i) EXPECT_LT(table.items[i].compressed_size, table.items[i].size);

    const auto page = serve_asset(table, "/", "default-src 'self'");
    ASSERT_NE(header(page, "Content-Security-Policy"), nullptr);
    EXPECT_EQ(*header(page, "Content-Security-Policy"), "default-src 'self'");
    // The response is a temporary that lives to the end of this statement, so the pointer is
    // compared at once and not kept.
    EXPECT_EQ(header(serve_asset(table, "/assets/app.js", "default-src 'self'"), "Content-Security-Policy"), nullptr);
}

}  // namespace
}  // namespace kestrium
