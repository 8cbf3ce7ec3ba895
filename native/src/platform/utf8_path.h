#pragma once

// Paths to and from the UTF-8 text the page, the stored files and the JSON
// hold. A std::string goes into a path in the system's narrow encoding,
// which on Windows (mingw's libstdc++) widens it byte by byte and loses every
// name beyond ASCII; char8_t text is read as UTF-8 everywhere.
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrium::platform {

inline std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_from_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace kestrium::platform
