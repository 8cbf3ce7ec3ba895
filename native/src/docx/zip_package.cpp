#include "docx/zip_package.h"

#include <zip.h>

namespace kestrium::docx {

struct ZipPackage::Archive {
    zip_t* zip = nullptr;
    ~Archive() {
        if (zip) zip_discard(zip);
    }
};

ZipPackage::ZipPackage(std::unique_ptr<Archive> archive) : archive_(std::move(archive)) {}
ZipPackage::ZipPackage(ZipPackage&&) noexcept = default;
ZipPackage& ZipPackage::operator=(ZipPackage&&) noexcept = default;
ZipPackage::~ZipPackage() = default;

std::optional<ZipPackage> ZipPackage::open(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return std::nullopt;
    }
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!zip) {
        zip_source_free(source);
        return std::nullopt;
    }
    auto archive = std::make_unique<Archive>();
    archive->zip = zip;
    return ZipPackage(std::move(archive));
}

bool ZipPackage::has(std::string_view name) const {
    return zip_name_locate(archive_->zip, std::string(name).c_str(), 0) >= 0;
}

ZipPackage::Entry ZipPackage::read(std::string_view name, std::size_t max_bytes) const {
    Entry entry;
    const std::string entry_name(name);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive_->zip, entry_name.c_str(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return entry;
    if (stat.size > max_bytes) {
        entry.status = EntryStatus::too_large;
        return entry;
    }
    zip_file_t* file = zip_fopen(archive_->zip, entry_name.c_str(), 0);
    if (!file) return entry;

    const auto declared = static_cast<std::size_t>(stat.size);
    entry.bytes.resize(declared);
    std::size_t filled = 0;
    entry.status = EntryStatus::ok;
    // One byte more than declared tells an entry that inflates past its
    // declared size.
    char probe;
    while (true) {
        char* into = filled < declared ? entry.bytes.data() + filled : &probe;
        const std::size_t want = filled < declared ? declared - filled : 1;
        const zip_int64_t got = zip_fread(file, into, want);
        if (got < 0) {
            entry.status = EntryStatus::damaged;
            break;
        }
        if (got == 0) break;
        if (filled >= declared) {
            entry.status = EntryStatus::damaged;
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    zip_fclose(file);
    if (entry.status == EntryStatus::ok && filled != declared) entry.status = EntryStatus::damaged;
    if (entry.status != EntryStatus::ok) entry.bytes.clear();
    return entry;
}

std::optional<std::string> write_package(const std::vector<ZipEntry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!buffer) return std::nullopt;
    zip_source_keep(buffer);
    zip_error_init(&error);
    zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!zip) {
        zip_source_free(buffer);
        return std::nullopt;
    }
    bool ok = true;
    for (const auto& item : entries) {
        zip_source_t* data = zip_source_buffer(zip, item.bytes.data(), item.bytes.size(), 0);
        const zip_int64_t index = data ? zip_file_add(zip, item.name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (data) zip_source_free(data);
            ok = false;
            break;
        }
        const auto i = static_cast<zip_uint64_t>(index);
        // 0x0021 is 1980-01-01 and 0x0000 midnight in DOS form; setting the
        // time through mtime would go through the local time zone.
        ok = zip_set_file_compression(zip, i, ZIP_CM_DEFLATE, 6) == 0 &&
             zip_file_set_dostime(zip, i, 0x0000, 0x0021, 0) == 0 &&
             zip_file_set_external_attributes(zip, i, 0, ZIP_OPSYS_DOS, 0) == 0;
        if (!ok) break;
    }
    if (!ok || zip_close(zip) != 0) {
        zip_discard(zip);
        zip_source_free(buffer);
        return std::nullopt;
    }
    std::optional<std::string> out;
    if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        if (size >= 0) {
            std::string bytes(static_cast<std::size_t>(size), '\0');
            if (zip_source_read(buffer, bytes.data(), bytes.size()) == size) out = std::move(bytes);
        }
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return out;
}

}  // namespace kestrium::docx
