// file: URLs for Windows paths, written by hand: shlwapi's UrlCreateFromPathW
// does not percent-encode UTF-8, so "合同.docx" would come out as it is and
// differ from what every other program reads back.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "foundation/utf8.h"
#include "platform/file_url.h"

namespace kestrium {
namespace {

// What a URL path may hold as it is (RFC 3986 pchar and "/", but ";", as
// GLib writes it on Linux, so both systems give a name the same URL); every
// other byte of the UTF-8 text is written as %XX.
bool kept_as_is(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~!$&'()*+,=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}

// A share's path, \\server\share\…, as its generic text "//server/share/…":
// a server and a share, neither a device namespace ("\\?\", "\\.\").
bool is_share_path(std::string_view text) {
    if (!text.starts_with("//")) return false;
    const std::size_t server_end = text.find('/', 2);
    if (server_end == std::string_view::npos || server_end == 2) return false;
    const std::string_view server = text.substr(2, server_end - 2);
    if (server == "?" || server == ".") return false;
    const std::size_t share_end = text.find('/', server_end + 1);
    return (share_end == std::string_view::npos ? text.size() : share_end) > server_end + 1;
}

bool is_drive_path(std::string_view text) {
    if (text.size() < 3 || text[1] != ':' || text[2] != '/') return false;
    const char drive = text[0];
    return (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path's UTF-8 text with "/" between names, from its wide text as it
// is: mingw's std::filesystem takes "\\\\server\\share" for a relative path
// and its generic form drops one of the two leading slashes.
std::optional<std::string> utf8_of(const std::filesystem::path& path) {
    std::wstring wide = path.native();
    for (auto& c : wide) c = c == L'\\' ? L'/' : c;
    if (wide.empty()) return std::string();
    // A name with an unpaired surrogate has no UTF-8 text, and no URL.
    const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::nullopt;
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                        nullptr, nullptr);
    return text;
}

}  // namespace

std::optional<std::string> file_url_from_path(const std::filesystem::path& path) {
    // A drive path (C:\…), or a share's (\\server\share\…: lawyers' files
    // often live on one), written as the path in full below an empty host,
    // "file:////server/share/…", as Windows' own URL functions read it.
    const auto utf8 = utf8_of(path);
    if (!utf8) return std::nullopt;
    const std::string& text = *utf8;
    if (!(is_drive_path(text) || is_share_path(text))) return std::nullopt;
    if (text.find('\0') != std::string::npos || !utf8::is_valid(text)) return std::nullopt;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = is_share_path(text) ? "file://" : "file:///";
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
    if (rest.find_first_of("?#\\") != std::string_view::npos) return std::nullopt;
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
        // An escaped separator would split a name in two (GLib refuses
        // "%2F" on Linux; "\\" is a separator here too).
        const char byte = static_cast<char>(high * 16 + low);
        if (byte == '/' || byte == '\\') return std::nullopt;
        decoded += byte;
        i += 2;
    }
    // A drive path or a share's, as valid UTF-8 with no NUL to cut it short.
    if (!is_drive_path(decoded) && !(host.empty() && is_share_path("/" + decoded))) return std::nullopt;
    if (!is_drive_path(decoded)) decoded.insert(0, "/");
    if (decoded.find('\0') != std::string::npos || !utf8::is_valid(decoded)) return std::nullopt;
    std::filesystem::path path(std::u8string(decoded.begin(), decoded.end()));
    return path.make_preferred();
}

}  // namespace kestrium
