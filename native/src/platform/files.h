#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrium::platform {

enum class FileRead { ok, missing, failed };

// Reads a whole file.
FileRead read_file(const std::filesystem::path& path, std::string& out);

// Replaces path's content as one step: the bytes go to a temporary file in
// the same folder, reach the disk, and only then take the old file's place.
// A crash or a full disk leaves the old content whole. New files get
// private_to_user ? 0600 : the usual permissions.
bool write_file_atomically(const std::filesystem::path& path, std::string_view bytes, bool private_to_user);

// The same, telling a file that another program holds open (Word holds the
// documents it shows, and Windows then refuses to replace them, even after a
// few tries) from any other failure.
enum class FileWrite { ok, held_by_another_program, failed };
FileWrite replace_file(const std::filesystem::path& path, std::string_view bytes, bool private_to_user);
inline constexpr const char* kFileHeldElsewhere =
    "Another program has that file open. Close it there, then save again.";

// Creates the folder and its parents; with private_to_user the folder itself
// is made enterable by its owner only (0700), even if it existed.
bool create_folder(const std::filesystem::path& folder, bool private_to_user);

// Creates the folder (0700, even if it existed) and makes everything below it
// its owner's alone: folders 0700, files 0600. Links are left as they are and
// not followed. For folders filled by code that is not ours (the web view's
// storage), whose files come with the process's usual permissions.
bool make_tree_private(const std::filesystem::path& folder);

// What the file system says about an entry, without following a link.
struct FileFacts {
    enum class Kind { file, folder, link, other } kind = Kind::other;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;  // since 1970; 0 for earlier times
    // False for a placeholder whose content a sync client has not brought
    // down: reading it would start a download.
    bool content_on_disk = true;
};

std::optional<FileFacts> file_facts(const std::filesystem::path& path);

// A file held open for reading. Checks made on it concern the file that was
// opened, whatever happens to the path afterwards.
class OpenedFile {
public:
    virtual ~OpenedFile() = default;
    // Where the opened file really is, links resolved.
    virtual std::filesystem::path real_path() const = 0;
    virtual std::optional<FileFacts> facts() const = 0;
    // Hands the content over piece by piece; false when reading failed or
    // on_piece asked to stop.
    virtual bool read(const std::function<bool(std::string_view piece)>& on_piece) = 0;
};

enum class OpenFailure { link, failed };

// Opens path for reading without following a link in its last component.
std::unique_ptr<OpenedFile> open_for_reading(const std::filesystem::path& path, OpenFailure& failure);

}  // namespace kestrium::platform
