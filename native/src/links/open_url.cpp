/*
 * Passes an address to the desktop opener only if it begins with a listed scheme and holds no
 * blank or control character.
 */
#include "links/open_url.h"

#include <array>
#include <string_view>

namespace kestrium {

Result<json> open_url(const std::string& url, platform::Opener& opener) {
    static constexpr std::array<std::string_view, 4> schemes = {"https://", "http://", "otpauth://", "mailto:"};
    bool allowed = false;
    for (const auto scheme : schemes) allowed = allowed || (url.size() > scheme.size() && url.starts_with(scheme));
    for (const unsigned char c : url) allowed = allowed && c > 0x20 && c != 0x7f;
    if (!allowed) return fail("That address can't be opened.");
    if (!opener.open_url(url)) return fail("No application could open that address.");
    return json(nullptr);
}

}  // namespace kestrium
