#pragma once

#include <cstddef>
#include <string_view>

#include "platform/webview.h"

namespace kestrium {

// One file of the web client as the build embedded it: Brotli-compressed.
struct EmbeddedAsset {
    std::string_view path;  // "/index.html", "/assets/index.js"
    std::string_view content_type;
    const unsigned char* compressed;
    std::size_t compressed_size;
    std::size_t size;
};

struct AssetTable {
    const EmbeddedAsset* items;
    std::size_t count;
};

// The built web client, generated at build time.
AssetTable embedded_web_client();

// The response for a request path: "/" is "/index.html", anything not in the
// table is 404. The page itself carries content_security_policy.
platform::AssetResponse serve_asset(const AssetTable& table, std::string_view path,
                                    std::string_view content_security_policy);

}  // namespace kestrium
