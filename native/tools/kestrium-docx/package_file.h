#pragma once

// Word files on disk for the command-line tool (and the benchmarks that time
// it against its floor): read whole into one buffer with one read, after the
// size is checked against the app's limit; written with one write. Paths
// are UTF-8 on every system: on Windows they open through the wide API, as
// the narrow one would read them in the system's code page.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "docx/zip_package.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kestrium::docx_tool {

inline std::FILE* open_utf8(const char* path, const char* mode) {
#ifdef _WIN32
    const auto widen = [](const char* text) {
        std::wstring wide;
        const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
        if (length <= 0) return wide;
        wide.resize(static_cast<std::size_t>(length));
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide.data(), length);
        wide.pop_back();  // the terminating NUL
        return wide;
    };
    const std::wstring wide_path = widen(path);
    if (wide_path.empty()) return nullptr;
    return _wfopen(wide_path.c_str(), widen(mode).c_str());
#else
    return std::fopen(path, mode);
#endif
}

// The size of an open file, beyond 2 GiB too (long is 32 bits on Windows);
// -1 when it cannot be told.
inline std::int64_t size_of(std::FILE* file) {
#ifdef _WIN32
    if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
    const std::int64_t size = _ftelli64(file);
    return _fseeki64(file, 0, SEEK_SET) == 0 ? size : -1;
#else
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    const std::int64_t size = ftello(file);
    return fseeko(file, 0, SEEK_SET) == 0 ? size : -1;
#endif
}

inline std::optional<std::string> read_package_file(const char* path, std::string& problem) {
    std::FILE* file = open_utf8(path, "rb");
    if (!file) {
        problem = "could not read that file";
        return std::nullopt;
    }
    std::optional<std::string> bytes;
    const std::int64_t size = size_of(file);
    if (size < 0) {
        problem = "could not read that file";
    } else if (static_cast<std::uint64_t>(size) > docx::kMaxPackageBytes) {
        problem = docx::kPackageTooLarge;
    } else {
        std::string data(static_cast<std::size_t>(size), '\0');
        if (std::fread(data.data(), 1, data.size(), file) == data.size()) {
            bytes = std::move(data);
        } else {
            problem = "could not read that file";
        }
    }
    std::fclose(file);
    return bytes;
}

// A small file whole (the JSON requests); nullopt when it cannot be read.
inline std::optional<std::string> read_small_file(const char* path) {
    std::FILE* file = open_utf8(path, "rb");
    if (!file) return std::nullopt;
    std::string data;
    char buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return std::nullopt;
    return data;
}

inline bool write_file(const char* path, std::string_view bytes) {
    std::FILE* file = open_utf8(path, "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace kestrium::docx_tool
