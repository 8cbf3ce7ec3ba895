/*
 * Answers the page's requests from the compressed files built into the program. serve_asset finds
 * the path by exact match, inflates that file anew for each request and adds the headers, while
 * failures leave as plain text through plain.
 */
#include "app/assets.h"

#include <brotli/decode.h>

#include <string>

namespace kestrium {
namespace {

platform::AssetResponse plain(int status, std::string body) {
    platform::AssetResponse response;
    response.status = status;
    response.content_type = "text/plain; charset=utf-8";
    response.body = std::move(body);
    return response;
}

}  // namespace

platform::AssetResponse serve_asset(const AssetTable& table, std::string_view path,
                                    std::string_view content_security_policy) {
    if (path.empty() || path == "/") path = "/index.html";
    const EmbeddedAsset* found = nullptr;
    for (std::size_t i = 0; i < table.count && !found; ++i) {
        if (table.items[i].path == path) found = &table.items[i];
    }
    if (!found) return plain(404, "Not found");

    // The decoder writes straight into this buffer. decoded_size goes in as the room there is and
    // comes back as the bytes written.
    std::string body(found->size, '\0');
    std::size_t decoded_size = body.size();
    const auto status = BrotliDecoderDecompress(found->compressed_size, found->compressed, &decoded_size,
                                                reinterpret_cast<std::uint8_t*>(body.data()));
    // A file that inflates to less than its listed size is refused too, since the rest of body
    // would be zero bytes.
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != found->size) return plain(500, "Damaged asset");

    platform::AssetResponse response;
    response.status = 200;
    response.content_type = std::string(found->content_type);
    response.body = std::move(body);
    response.headers = {{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}};
    if (found->content_type.starts_with("text/html")) {
        response.headers.emplace_back("Content-Security-Policy", std::string(content_security_policy));
    }
    return response;
}

}  // namespace kestrium
