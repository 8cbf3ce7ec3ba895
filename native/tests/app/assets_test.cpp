#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/assets.h"

namespace kestrium {
AssetTable fixture_web_client();

namespace {

std::string fixture_file(const std::string& relative) {
    std::ifstream in(std::string(KESTRIUM_TEST_ASSETS) + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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
    };
    for (const auto& c : cases) {
        const auto response = serve_asset(table, c.path, "default-src 'self'");
        EXPECT_EQ(response.status, 200) << c.path;
        EXPECT_EQ(response.content_type, c.type) << c.path;
        EXPECT_EQ(response.body, fixture_file(c.file)) << c.path;
    }
}

TEST(Assets, AnythingElseIsNotFound) {
    const auto table = fixture_web_client();
    for (const char* path : {"/missing.html", "/assets/", "/assets", "/index.html/", "/../index.html", "/ASSETS/app.js",
                             "/assets/app.js?x=1"}) {
        EXPECT_EQ(serve_asset(table, path, "").status, 404) << path;
    }
}

TEST(Assets, EmbedsCompressedAndOnlyThePageCarriesThePolicy) {
    const auto table = fixture_web_client();
    ASSERT_EQ(table.count, 2u);
    for (std::size_t i = 0; i < table.count; ++i) EXPECT_LT(table.items[i].compressed_size, table.items[i].size);

    const auto page = serve_asset(table, "/", "default-src 'self'");
    ASSERT_NE(header(page, "Content-Security-Policy"), nullptr);
    EXPECT_EQ(*header(page, "Content-Security-Policy"), "default-src 'self'");
    EXPECT_EQ(header(serve_asset(table, "/assets/app.js", "default-src 'self'"), "Content-Security-Policy"), nullptr);
}

}  // namespace
}  // namespace kestrium
