#include "docx/zip_package.h"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kestrium::docx {

struct ZipPackage::Archive {
    zip_t* zip = nullptr;
    std::string_view bytes;
    ~Archive() {
        if (zip) zip_discard(zip);
    }
};

ZipPackage::ZipPackage(std::unique_ptr<Archive> archive) : archive_(std::move(archive)) {}
ZipPackage::ZipPackage(ZipPackage&&) noexcept = default;
ZipPackage& ZipPackage::operator=(ZipPackage&&) noexcept = default;
ZipPackage::~ZipPackage() = default;

std::optional<ZipPackage> ZipPackage::open(std::string_view bytes) {
    // libzip takes an empty source for a new, empty archive; an empty file
    // is no archive at all.
    if (bytes.empty()) return std::nullopt;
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
    archive->bytes = bytes;
    return ZipPackage(std::move(archive));
}

bool ZipPackage::has(std::string_view name) const {
    return zip_name_locate(archive_->zip, std::string(name).c_str(), 0) >= 0;
}

std::vector<std::string> ZipPackage::names() const {
    std::vector<std::string> out;
    const zip_int64_t count = zip_get_num_entries(archive_->zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive_->zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        out.emplace_back(name ? name : "");
    }
    return out;
}

ZipPackage::EntryReader::EntryReader(EntryReader&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      status_(other.status_),
      declared_(other.declared_),
      filled_(other.filled_) {}

ZipPackage::EntryReader& ZipPackage::EntryReader::operator=(EntryReader&& other) noexcept {
    if (this != &other) {
        if (file_) zip_fclose(file_);
        file_ = std::exchange(other.file_, nullptr);
        status_ = other.status_;
        declared_ = other.declared_;
        filled_ = other.filled_;
    }
    return *this;
}

ZipPackage::EntryReader::~EntryReader() {
    if (file_) zip_fclose(file_);
}

std::size_t ZipPackage::EntryReader::finish(EntryStatus status) {
    if (file_) zip_fclose(file_);
    file_ = nullptr;
    if (status_ == EntryStatus::ok) status_ = status;
    return 0;
}

std::size_t ZipPackage::EntryReader::read(char* into, std::size_t room) {
    if (!file_) return 0;
    if (filled_ < declared_) {
        if (room == 0) return 0;
        const zip_int64_t got = zip_fread(file_, into, std::min(room, declared_ - filled_));
        // Less than it declares is as damaged as a failed inflate.
        if (got <= 0) return finish(EntryStatus::damaged);
        filled_ += static_cast<std::size_t>(got);
        return static_cast<std::size_t>(got);
    }
    // One byte more than declared tells an entry that inflates past its
    // declared size; reading to the end also checks its CRC.
    char probe;
    return finish(zip_fread(file_, &probe, 1) == 0 ? EntryStatus::ok : EntryStatus::damaged);
}

ZipPackage::EntryReader ZipPackage::open_entry(std::string_view name, std::size_t max_bytes) const {
    EntryReader entry;
    const std::string entry_name(name);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive_->zip, entry_name.c_str(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return entry;
    if (stat.size > max_bytes) {
        entry.status_ = EntryStatus::too_large;
        return entry;
    }
    entry.file_ = zip_fopen(archive_->zip, entry_name.c_str(), 0);
    if (!entry.file_) return entry;
    entry.status_ = EntryStatus::ok;
    entry.declared_ = static_cast<std::size_t>(stat.size);
    return entry;
}

ZipPackage::Entry ZipPackage::read(std::string_view name, std::size_t max_bytes) const {
    Entry entry;
    auto reader = open_entry(name, max_bytes);
    if (reader.status() != EntryStatus::ok) {
        entry.status = reader.status();
        return entry;
    }
    // Sized once for what it declares; the reader stops it there.
    entry.bytes.resize(reader.declared());
    std::size_t filled = 0;
    while (const std::size_t got = reader.read(entry.bytes.data() + filled, entry.bytes.size() - filled)) {
        filled += got;
    }
    entry.status = reader.status();
    if (entry.status != EntryStatus::ok) entry.bytes.clear();
    return entry;
}

namespace {

std::uint16_t le16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                                                  << 8);
}
std::uint32_t le32(std::string_view bytes, std::size_t at) {
    return le16(bytes, at) | static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16;
}

struct DosTime {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
};

// The DOS time and date of each entry exactly as the central directory
// stores them, in entry order. libzip hands out times through the local
// time zone, which can shift a copied entry's time; reading the fields
// ourselves keeps them unchanged. Empty when the directory is not the plain
// kind this reads (ZIP64); then libzip's own times stand.
std::vector<DosTime> central_directory_times(std::string_view bytes) {
    std::vector<DosTime> times;
    if (bytes.size() < 22) return times;
    std::size_t end = std::string_view::npos;
    const std::size_t lowest = bytes.size() > 65557 ? bytes.size() - 65557 : 0;
    for (std::size_t at = bytes.size() - 22 + 1; at-- > lowest;) {
        if (le32(bytes, at) == 0x06054b50) {
            end = at;
            break;
        }
    }
    if (end == std::string_view::npos) return times;
    const std::size_t count = le16(bytes, end + 10);
    std::size_t at = le32(bytes, end + 16);
    if (count == 0xFFFF || at == 0xFFFFFFFF) return {};
    for (std::size_t i = 0; i < count; ++i) {
        if (at + 46 > bytes.size() || le32(bytes, at) != 0x02014b50) return {};
        times.push_back({le16(bytes, at + 12), le16(bytes, at + 14)});
        at += 46 + le16(bytes, at + 28) + le16(bytes, at + 30) + le16(bytes, at + 32);
    }
    return times;
}

bool add_new(zip_t* zip, const std::string& name, std::string_view bytes) {
    zip_source_t* data = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
    const zip_int64_t index = data ? zip_file_add(zip, name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
        if (data) zip_source_free(data);
        return false;
    }
    const auto i = static_cast<zip_uint64_t>(index);
    // 0x0021 is 1980-01-01 and 0x0000 midnight in DOS form; setting the time
    // through mtime would go through the local time zone.
    return zip_set_file_compression(zip, i, ZIP_CM_DEFLATE, 6) == 0 &&
           zip_file_set_dostime(zip, i, 0x0000, 0x0021, 0) == 0 &&
           zip_file_set_external_attributes(zip, i, 0, ZIP_OPSYS_DOS, 0) == 0;
}

// Extra fields (time stamps and the like) are not carried by
// zip_source_zip; they are copied one by one, local and central alike.
bool copy_extra_fields(zip_t* from, zip_uint64_t from_index, zip_t* to, zip_uint64_t to_index) {
    for (zip_flags_t where : {ZIP_FL_LOCAL, ZIP_FL_CENTRAL}) {
        const zip_int16_t count = zip_file_extra_fields_count(from, from_index, where);
        for (zip_int16_t i = 0; i < count; ++i) {
            zip_uint16_t id = 0;
            zip_uint16_t length = 0;
            const zip_uint8_t* data =
                zip_file_extra_field_get(from, from_index, static_cast<zip_uint16_t>(i), &id, &length, where);
            if (!data) return false;
            if (zip_file_extra_field_set(to, to_index, id, ZIP_EXTRA_FIELD_NEW, data, length, where) != 0) return false;
        }
    }
    return true;
}

bool add_copy(zip_t* zip, const std::string& name, zip_t* source, zip_uint64_t source_index,
              const std::vector<DosTime>& times) {
    zip_source_t* data = zip_source_zip(zip, source, source_index, ZIP_FL_COMPRESSED, 0, 0);
    const zip_int64_t index = data ? zip_file_add(zip, name.c_str(), data, ZIP_FL_ENC_RAW) : -1;
    if (index < 0) {
        if (data) zip_source_free(data);
        return false;
    }
    const auto i = static_cast<zip_uint64_t>(index);
    // libzip compresses anything whose method differs from the one asked
    // for; asking for the entry's own method makes it copy the bytes as they
    // are (a stored entry stays stored).
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(source, source_index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_COMP_METHOD) ||
        zip_set_file_compression(zip, i, stat.comp_method, 0) != 0) {
        return false;
    }
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(source, source_index, 0, &system, &attributes) != 0 ||
        zip_file_set_external_attributes(zip, i, 0, system, attributes) != 0) {
        return false;
    }
    if (source_index < times.size() &&
        zip_file_set_dostime(zip, i, times[source_index].time, times[source_index].date, 0) != 0) {
        return false;
    }
    return copy_extra_fields(source, source_index, zip, i);
}

std::optional<std::string> finish(zip_t* zip, zip_source_t* buffer, bool ok) {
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

}  // namespace

std::optional<std::string> write_package(const std::vector<PackageEntry>& entries, const ZipPackage* source) {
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
    const std::vector<DosTime> times =
        source ? central_directory_times(source->archive_->bytes) : std::vector<DosTime>{};
    bool ok = true;
    for (const auto& entry : entries) {
        if (entry.copied_from) {
            ok = source && add_copy(zip, entry.name, source->archive_->zip, *entry.copied_from, times);
        } else {
            ok = add_new(zip, entry.name, entry.bytes);
        }
        if (!ok) break;
    }
    // The source archive must stay open until the copies are written, which
    // happens in zip_close.
    return finish(zip, buffer, ok);
}

std::optional<std::string> write_package(const std::vector<ZipEntry>& entries) {
    std::vector<PackageEntry> fresh;
    fresh.reserve(entries.size());
    for (const auto& entry : entries) fresh.push_back({entry.name, entry.bytes, std::nullopt});  // views, not copies
    return write_package(fresh, nullptr);
}

}  // namespace kestrium::docx
