#pragma once

// Valid Word packages built around fuzzed parts, so that mutations reach the
// XML readers instead of dying at the archive's checksums. An input holds its
// parts one after another, cut at kPartSeparator; scripts/fuzz writes the
// seeds that way from the corpus.
#include <zip.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrium::fuzz {

inline constexpr std::string_view kPartSeparator = "\n<!--kestrium-fuzz-part-->\n";

// The input cut into at most `count` parts (the last one takes the rest).
inline std::vector<std::string_view> split_parts(std::string_view input, std::size_t count) {
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < count) {
        const std::size_t at = input.find(kPartSeparator);
        if (at == std::string_view::npos) break;
        parts.push_back(input.substr(0, at));
        input.remove_prefix(at + kPartSeparator.size());
    }
    parts.push_back(input);
    return parts;
}

// A package with the entries in order; stored ones are not compressed, so
// each run spends its time in the engine rather than in Deflate.
struct FuzzEntry {
    std::string name;
    std::string_view bytes;
    bool stored = true;
};

inline std::optional<std::string> build_package(const std::vector<FuzzEntry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!buffer) return std::nullopt;
    zip_source_keep(buffer);
    zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!zip) {
        zip_source_free(buffer);
        return std::nullopt;
    }
    bool ok = true;
    for (const auto& entry : entries) {
        zip_source_t* data = zip_source_buffer(zip, entry.bytes.data(), entry.bytes.size(), 0);
        const zip_int64_t index = data ? zip_file_add(zip, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (data) zip_source_free(data);
            ok = false;
            break;
        }
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 1);
    }
    std::optional<std::string> out;
    if (ok && zip_close(zip) == 0 && zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        std::string bytes(static_cast<std::size_t>(zip_source_tell(buffer)), '\0');
        zip_source_seek(buffer, 0, SEEK_SET);
        if (zip_source_read(buffer, bytes.data(), bytes.size()) == static_cast<zip_int64_t>(bytes.size()))
            out = std::move(bytes);
        zip_source_close(buffer);
    } else if (!ok) {
        zip_discard(zip);
    }
    zip_source_free(buffer);
    return out;
}

inline constexpr std::string_view kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
    "ContentType=\"application/xml\"/></Types>";

}  // namespace kestrium::fuzz
