#pragma once

// The entries of a package as stored: what a writer that carries entries over
// untouched must give back byte for byte. Shared by the in-place edit tests
// and the in-place edit fuzzer.
#include <zip.h>

#include <ctime>
#include <string>
#include <vector>

namespace kestrium::testing {

struct StoredEntry {
    std::string name;
    std::string compressed;
    zip_uint32_t crc = 0;
    zip_uint16_t method = 0;
    zip_uint32_t attributes = 0;
    time_t mtime = 0;
    bool operator==(const StoredEntry&) const = default;
};

// In the package's order; empty when it is no archive.
inline std::vector<StoredEntry> stored_entries(const std::string& package) {
    std::vector<StoredEntry> out;
    zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, nullptr);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, nullptr) : nullptr;
    if (!zip) {
        if (source) zip_source_free(source);
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_index(zip, index, 0, &stat);
        StoredEntry entry{stat.name, std::string(stat.comp_size, '\0'), stat.crc, stat.comp_method, 0, stat.mtime};
        zip_file_t* file = zip_fopen_index(zip, index, ZIP_FL_COMPRESSED);
        if (file) {
            zip_fread(file, entry.compressed.data(), entry.compressed.size());
            zip_fclose(file);
        }
        zip_uint8_t system;
        zip_file_get_external_attributes(zip, index, 0, &system, &entry.attributes);
        out.push_back(std::move(entry));
    }
    zip_discard(zip);
    return out;
}

}  // namespace kestrium::testing
