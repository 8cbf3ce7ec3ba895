#pragma once

// Word files on disk for the command-line tool (and the benchmarks that time
// it against its floor): read whole into one buffer with one read, after the
// size is checked against the app's limit; written with one write.
#include <cstdio>
#include <optional>
#include <string>

#include "docx/zip_package.h"

namespace kestrium::docx_tool {

inline std::optional<std::string> read_package_file(const char* path, std::string& problem) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        problem = "could not read that file";
        return std::nullopt;
    }
    std::optional<std::string> bytes;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        problem = "could not read that file";
    } else if (static_cast<unsigned long>(size) > docx::kMaxPackageBytes) {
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

inline bool write_file(const char* path, std::string_view bytes) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace kestrium::docx_tool
