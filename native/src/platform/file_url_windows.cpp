// file: URLs for Windows paths, written by hand: shlwapi's UrlCreateFromPathW
// does not percent-encode UTF-8, so "合同.docx" would come out as it is and
// differ from what every other program reads back.
#include <string>
#include <string_view>

#include "foundation/utf8.h"
#include "platform/file_url.h"

namespace kestrium {
namespace {

// What a URL path may hold as it is (RFC 3986 pchar and "/"); every other
// byte of the UTF-8 text is written as %XX.
bool kept_as_is(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

std::optional<std::string> file_url_from_path(const std::filesystem::path& path) {
    // A drive path (C:\…) only: a UNC path names another machine's share.
    const std::string text = utf8_of(path);
    if (!path.is_absolute() || text.size() < 3 || text[1] != ':' || text[2] != '/') return std::nullopt;
    if (text.find('\0') != std::string::npos || !utf8::is_valid(text)) return std::nullopt;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file:///";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (kept_as_is(byte)) {
            url += c;
        } else {
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 0xF];
        }
    }
    return url;
}

std::optional<std::filesystem::path> path_from_file_url(const std::string& url) {
    constexpr std::string_view kScheme = "file://";
    if (url.size() < kScheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        const char c = url[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kScheme[i]) return std::nullopt;
    }
    std::string_view rest = std::string_view(url).substr(kScheme.size());
    // The host: empty or localhost; anything else is another machine.
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest.remove_prefix(slash + 1);
    if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
    std::string decoded;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            decoded += rest[i];
            continue;
        }
        if (i + 2 >= rest.size()) return std::nullopt;
        const int high = hex_value(rest[i + 1]);
        const int low = hex_value(rest[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // A drive path, as valid UTF-8 with no NUL to cut it short.
    if (decoded.size() < 3 || decoded[1] != ':' || decoded[2] != '/') return std::nullopt;
    const char drive = decoded[0];
    if (!((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z'))) return std::nullopt;
    if (decoded.find('\0') != std::string::npos || !utf8::is_valid(decoded)) return std::nullopt;
    std::filesystem::path path(std::u8string(decoded.begin(), decoded.end()));
    return path.make_preferred();
}

}  // namespace kestrium
