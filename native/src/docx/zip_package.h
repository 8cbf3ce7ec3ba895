#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/file_size_limit.h"

struct zip_file;  // libzip's open entry

namespace kestrium::docx {

// The largest Word file the engine accepts: the app's file limit.
inline constexpr std::size_t kMaxPackageBytes = kMaxFileBytes;
inline constexpr const char* kPackageTooLarge = kFileTooLarge;

// A ZIP package opened over bytes held in memory (the bytes must outlive it).
class ZipPackage {
public:
    enum class EntryStatus {
        ok,
        missing,    // no such entry, or it cannot be opened
        damaged,    // it does not inflate, or inflates to other than it declares
        too_large,  // it declares or inflates to more than the caller's bound
    };
    struct Entry {
        EntryStatus status = EntryStatus::missing;
        std::string bytes;
    };

    // nullopt when the bytes are not a ZIP archive.
    static std::optional<ZipPackage> open(std::string_view bytes);

    ZipPackage(ZipPackage&&) noexcept;
    ZipPackage& operator=(ZipPackage&&) noexcept;
    ~ZipPackage();

    // One entry inflated piece by piece into the caller's memory, so that a
    // large part is never held whole.
    class EntryReader {
    public:
        EntryReader(EntryReader&&) noexcept;
        EntryReader& operator=(EntryReader&&) noexcept;
        ~EntryReader();

        // ok while reading and after a complete, intact entry.
        EntryStatus status() const { return status_; }
        // The size the entry declares.
        std::size_t declared() const { return declared_; }
        // Inflates up to room more bytes into `into`: how many, or 0 at the
        // end of the entry, when status() tells whether it was whole and
        // intact. Room may be 0 only once the declared size is in.
        std::size_t read(char* into, std::size_t room);

    private:
        friend class ZipPackage;
        EntryReader() = default;
        std::size_t finish(EntryStatus status);

        ::zip_file* file_ = nullptr;
        EntryStatus status_ = EntryStatus::missing;
        std::size_t declared_ = 0;
        std::size_t filled_ = 0;
    };

    // A declared size over max_bytes is refused before inflating (the status
    // says so); an entry that inflates past what it declares is stopped
    // there, so a small package cannot make us hold gigabytes.
    EntryReader open_entry(std::string_view name, std::size_t max_bytes) const;

    // Inflates one entry whole, with the same bounds.
    Entry read(std::string_view name, std::size_t max_bytes) const;

    bool has(std::string_view name) const;

    // Entry names in the archive's order (as stored, not re-encoded).
    std::vector<std::string> names() const;

private:
    friend std::optional<std::string> write_package(const std::vector<struct PackageEntry>&, const ZipPackage*);
    struct Archive;
    explicit ZipPackage(std::unique_ptr<Archive> archive);
    std::unique_ptr<Archive> archive_;
};

// One entry of a package to write: new bytes, or an entry of a source
// package copied as stored (compressed bytes, method, time, attributes),
// never inflated and deflated again.
struct PackageEntry {
    std::string name;
    std::string_view bytes;                  // new content; must outlive the write
    std::optional<std::size_t> copied_from;  // index of the source entry to copy
};

// One entry of a package to write.
struct ZipEntry {
    std::string name;
    std::string bytes;
};

// Writes entries in the given order, Deflate level 6, every time stamp
// 1980-01-01 00:00:00, so the same entries always give the same bytes.
// nullopt only when the ZIP library fails.
std::optional<std::string> write_package(const std::vector<ZipEntry>& entries);

// The same, where entries may also be copies of source's entries.
std::optional<std::string> write_package(const std::vector<PackageEntry>& entries, const ZipPackage* source);

}  // namespace kestrium::docx
