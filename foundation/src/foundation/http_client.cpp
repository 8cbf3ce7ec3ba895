// What every HTTP seam shares, whatever library sends the request.
#include "foundation/http_client.h"

namespace kestrium::platform {

std::optional<std::string> header_value(const HttpResponse& response, std::string_view name) {
    const auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
            if (lower(a[i]) != lower(b[i])) return false;
        }
        return true;
    };
    for (const auto& [field, value] : response.headers) {
        if (same(field, name)) return value;
    }
    return std::nullopt;
}

}  // namespace kestrium::platform
