#include "project/project_folder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <vector>

#include "foundation/base64.h"
#include "foundation/file_size_limit.h"
#include "foundation/utf8.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace kestrium {
namespace {

namespace fs = std::filesystem;

// Applies to readable files in one scan. Those beyond it are left out without being counted
// anywhere.
constexpr std::size_t kMaxListedFiles = 200;
constexpr std::size_t kMaxCachedHashes = 1000;

// What lies outside the folder and what does not exist get the same answer,
// so the page cannot use reads to learn what is on the rest of the disk.
constexpr const char* kNotInFolder = "Could not find that file in the folder.";

// Changes only A to Z and ignores the locale, so the bytes of multi-byte UTF-8 characters pass
// through untouched.
std::string ascii_lower(std::string text) {
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string extension_of(const fs::path& path) {
    const std::string ext = path.extension().string();
    // Drops the leading dot, so "Brief.PDF" gives "pdf". The empty case is kept apart because
    // substr(1) on an empty string throws.
    return ascii_lower(ext.empty() ? ext : ext.substr(1));
}

bool is_skipped_name(const std::string& name) {
    // Hidden files, the "~$" lock files Office leaves beside open documents, and temporary files
    // are passed over without being counted as unsupported.
    if (name.starts_with(".") || name.starts_with("~$") || name.ends_with(".tmp")) return true;
    const std::string lower = ascii_lower(name);
    return lower == "desktop.ini" || lower == "thumbs.db";
}

// Inside means below: the root itself is not inside.
bool lies_inside(const fs::path& path, const fs::path& root) {
    // Compares whole components, not text, so "/a/bc" is not taken to be inside "/a/b". Both paths
    // must be canonical, since a ".." or a link in either would make the comparison meaningless.
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r) return false;
    }
    return p != path.end();
}

// FNV-1a, which can be fed in pieces: passing the result back in as hash gives the same value
// however the bytes were split. The cast keeps bytes above 127 from being sign-extended into the
// upper bits. It detects changes and is not a cryptographic digest.
std::uint64_t fnv1a(std::uint64_t hash, const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}
constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;

std::string hex16(std::uint64_t value) {
    // Sixteen digits and the terminating NUL. Zero padding keeps the width fixed, so 255 becomes
    // "00000000000000ff".
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::optional<std::string> hash_file(const fs::path& path) {
    platform::OpenFailure failure;
    auto file = platform::open_for_reading(path, failure);
    if (!file) return std::nullopt;
    std::uint64_t hash = kFnvOffset;
    // The file is hashed piece by piece, so it is never held in memory whole. A read that fails
    // midway yields no hash, because a partial one would look valid.
    const bool read = file->read([&](std::string_view piece) {
        hash = fnv1a(hash, piece.data(), piece.size());
        return true;
    });
    if (!read) return std::nullopt;
    return hex16(hash);
}

bool access_denied(const std::error_code& error) {
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

// For display and JSON only: a path with invalid UTF-8 is altered here and may no longer open the
// same folder.
std::string display_path(const fs::path& path) { return utf8::replace_invalid(path.string()); }

struct ScanTotals {
    json files = json::array();
    std::size_t listed = 0;
    std::size_t unsupported = 0;
    std::size_t too_large = 0;
};

void scan_entry(const fs::directory_entry& entry, const fs::path& root, const fs::path& rel_folder, int depth,
                Guarded<ContentHashCache>* cache, std::vector<std::pair<fs::path, int>>& stack, ScanTotals& totals) {
    const std::string name = entry.path().filename().string();
    if (is_skipped_name(name)) return;
    std::error_code error;
    const fs::path canonical = fs::canonical(entry.path(), error);
    if (error || !lies_inside(canonical, root)) return;
    const auto facts = platform::file_facts(entry.path());
    if (!facts || facts->kind == platform::FileFacts::Kind::link) return;
    if (facts->kind == platform::FileFacts::Kind::folder) {
        if (depth == 0) stack.emplace_back(entry.path(), 1);
        return;
    }
    if (facts->kind != platform::FileFacts::Kind::file) return;
    // A name that is no UTF-8 (an old program's Latin-1) would reach the
    // page with U+FFFD in it, and could not be asked for by that name again.
    const std::string rel_path = (rel_folder.empty() ? fs::path(name) : rel_folder / name).generic_string();
    if (!utf8::is_valid(rel_path)) {
        ++totals.unsupported;
        return;
    }
    const std::string ext = extension_of(entry.path());
    const std::uint64_t size = facts->size;
    if ((ext != "pdf" && ext != "docx") || size == 0) {
        ++totals.unsupported;
        return;
    }
    if (size > kMaxFileBytes) {
        ++totals.too_large;
        return;
    }
    if (totals.listed >= kMaxListedFiles) return;

    const std::int64_t modified_ns = facts->modified_ns;
    const ContentHashKey key{canonical.string(), size, modified_ns};
    std::optional<std::string> hash;
    if (cache) {
        hash = cache
                   ->with([&](ContentHashCache& c) -> std::optional<std::string> {
                       auto found = c.hashes.find(key);
                       return found == c.hashes.end() ? std::nullopt : std::optional(found->second);
                   })
                   .value_or(std::nullopt);
    }
    if (!hash && !facts->content_on_disk) {
        // Not read: that would start a download. Hashed by what it claims.
        const std::string claimed = "cloud:" + std::to_string(size) + ":" + std::to_string(modified_ns);
        hash = hex16(fnv1a(kFnvOffset, claimed.data(), claimed.size()));
    } else if (!hash) {
        hash = hash_file(canonical);
        if (!hash) {
            ++totals.unsupported;
            return;
        }
        if (cache) {
            cache->with([&](ContentHashCache& c) {
                if (c.hashes.size() > kMaxCachedHashes) c.hashes.clear();
                c.hashes[key] = *hash;
            });
        }
    }
    json file;
    file["rel_path"] = rel_path;
    file["name"] = name;
    file["ext"] = ext;
    file["size_bytes"] = size;
    file["modified_ms"] = modified_ns / 1'000'000;
    file["content_hash"] = *hash;
    file["status"] = "readable";
    totals.files.push_back(std::move(file));
    ++totals.listed;
}

Result<json> scan(const fs::path& root, Guarded<ContentHashCache>* cache) {
    std::error_code error;
    // Opens the root once up front so that its failure is reported. In the loop below, a folder
    // that cannot be opened is just skipped.
    fs::directory_iterator probe(root, error);
    if (error) return fail(access_denied(error) ? "reconnect_needed" : "Could not open that folder.");

    ScanTotals totals;
    std::vector<std::pair<fs::path, int>> stack = {{root, 0}};
    while (!stack.empty()) {
        // Copied, not bound by reference, because pop_back destroys the element.
        const auto [folder, depth] = stack.back();
        stack.pop_back();
        const fs::path rel_folder = depth == 0 ? fs::path() : folder.filename();
        fs::directory_iterator listing(folder, error);
        if (error) continue;  // a subfolder that cannot be listed is skipped
        // increment(error) reports a failure through the code where ++ would throw. What was
        // listed before the failure is kept.
        for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
            if (error) break;
            scan_entry(*it, root, rel_folder, depth, cache, stack, totals);
        }
    }
    // Directory order is unspecified, so sorting gives a stable list. The cap has already been
    // applied by now: with more than 200 readable files, listing order decides which ones appear.
    std::sort(totals.files.begin(), totals.files.end(), [](const json& a, const json& b) {
        return ascii_lower(a["rel_path"].get<std::string>()) < ascii_lower(b["rel_path"].get<std::string>());
    });
    json result;
    result["root"] = display_path(root);
    // A root such as "/" has no last component, so its whole path serves as the name.
    result["folder_name"] = root.has_filename() ? utf8::replace_invalid(root.filename().string()) : display_path(root);
    result["files"] = std::move(totals.files);
    result["unsupported_count"] = totals.unsupported;
    result["too_large_count"] = totals.too_large;
    return result;
}

// The connected folder, restored from the stored pointer on first use.
// nullopt: no folder connected.
Result<std::optional<fs::path>> current_folder(AllowedProjectFolder& project, const DataFolder& data) {
    // Restoring reads the stored pointer first: a clear or another choice in
    // between makes that pointer stale, so it is not restored then.
    const std::uint64_t changes_at_start = project.changes.load();
    auto current = project.folder.with([](const std::optional<fs::path>& folder) { return folder; });
    if (!current) return fail("storage unavailable");
    if (*current) return *current;

    if (data.path.empty()) return fail("storage unavailable");
    std::string stored;
    switch (platform::read_file(project_folder_pointer(data), stored)) {
        case platform::FileRead::missing:
            return std::optional<fs::path>();
        case platform::FileRead::failed:
            return fail("storage unavailable");
        case platform::FileRead::ok:
            break;
    }
    const std::string valid = utf8::replace_invalid(stored);
    const std::string_view trimmed = utf8::trim_white_space(valid);
    if (trimmed.empty()) return std::optional<fs::path>();
    const fs::path folder = platform::path_from_utf8(trimmed);
    std::error_code error;
    fs::directory_iterator probe(folder, error);
    if (error) {
        if (access_denied(error)) return fail("reconnect_needed");
        return std::optional<fs::path>();  // moved or deleted: forgotten quietly, the pointer stays
    }
    const fs::path canonical = fs::canonical(folder, error);
    if (error) return std::optional<fs::path>();
    const auto restored = project.folder.with([&](std::optional<fs::path>& root) -> std::optional<fs::path> {
        if (project.changes.load() != changes_at_start) return root;
        root = canonical;
        return root;
    });
    if (!restored) return fail("storage unavailable");
    return *restored;
}

// Opens the file once and checks what was opened, so a link swapped in
// between the checks and the read cannot lead outside the folder.
// The relative path, if its text alone keeps it below the root. Decided
// before the disk is asked anything. A NUL byte would end the path early
// in every system call, so it is refused rather than cut.
std::optional<fs::path> relative_below_root(const std::string& rel_path) {
    if (rel_path.find('\0') != std::string::npos) return std::nullopt;
    // Exactly as the scan listed it: a name may start or end with a space.
    const std::string valid = utf8::replace_invalid(rel_path);
    if (valid.empty()) return std::nullopt;
    fs::path relative = platform::path_from_utf8(valid);
    if (relative.has_root_path()) return std::nullopt;
    const fs::path normal = relative.lexically_normal();
    if (normal.empty() || normal == "." || *normal.begin() == "..") return std::nullopt;
    return relative;
}

Result<json> read_inside(const fs::path& root, const std::string& rel_path) {
    const auto relative = relative_below_root(rel_path);
    if (!relative) return fail(kNotInFolder);
    std::error_code error;
    const fs::path canonical = fs::canonical(root / *relative, error);
    if (error || !lies_inside(canonical, root)) return fail(kNotInFolder);

    platform::OpenFailure failure;
    auto file = platform::open_for_reading(canonical, failure);
    if (!file)
        return fail(failure == platform::OpenFailure::link ? "That item is not a file." : "Could not open that file.");
    // Checks where the opened file really is. The facts below also come from the open file, so
    // they describe what will be read even if the path has since changed.
    if (!lies_inside(file->real_path(), root)) return fail(kNotInFolder);
    const auto facts = file->facts();
    if (!facts) return fail("Could not open that file.");
    if (facts->kind != platform::FileFacts::Kind::file) return fail("That item is not a file.");
    if (facts->size > kMaxFileBytes) return fail(kFileTooLarge);
    const std::string ext = extension_of(canonical);
    if (ext != "pdf" && ext != "docx") return fail("Kestrium reads Word (.docx) and PDF files.");

    std::string bytes;
    // Runs after the size check, so the reservation cannot exceed kMaxFileBytes.
    bytes.reserve(static_cast<std::size_t>(facts->size));
    const bool read = file->read([&](std::string_view piece) {
        bytes.append(piece);
        return bytes.size() <= kMaxFileBytes;  // the file may have grown since it was measured
    });
    // Tested before read, so a file that grew past the limit is reported as too large and not as a
    // read error.
    if (bytes.size() > kMaxFileBytes) return fail(kFileTooLarge);
    if (!read) return fail("Could not read that file.");
    json payload;
    payload["name"] = canonical.has_filename() ? utf8::replace_invalid(canonical.filename().string()) : "document";
    // JSON strings must be valid text, which raw PDF or Word bytes are not.
    payload["bytes_b64"] = base64::encode(bytes);
    return payload;
}

void forget(AllowedProjectFolder& project, const DataFolder& data) {
    project.folder.with([&](auto& folder) {
        folder.reset();
        project.changes.fetch_add(1);
    });
    project.cache.with([](auto& cache) { cache.hashes.clear(); });
    if (data.path.empty()) return;
    std::error_code ignored;
    fs::remove(project_folder_pointer(data), ignored);
}

}  // namespace

Result<json> pick_project_folder(bool persist, platform::Dialogs& dialogs, AllowedProjectFolder& project,
                                 DataFolder& data) {
    // The dialog and the scan can take seconds (a large or network folder is
    // hashed file by file); the account may sign out, or its matters be
    // deleted, meanwhile; or press Disconnect, or choose another folder in a
    // second pick. Then this folder is not the user's last word: it is
    // neither remembered nor connected, and the page hears a dismissed
    // dialog.
    const std::uint64_t changes_at_start = project.changes.load();
    const auto chosen = dialogs.pick_folder();
    if (!chosen) return fail("cancelled");
    std::error_code error;
    if (!chosen->is_absolute()) return fail("Could not open that folder.");
    const fs::path canonical = fs::canonical(*chosen, error);
    if (error) return fail("Could not open that folder.");
    // Chosen: an older pick still reading its folder gives way to this one.
    const auto choice = project.folder.with([&](std::optional<fs::path>&) -> std::optional<std::uint64_t> {
        if (project.changes.load() != changes_at_start) return std::nullopt;
        return project.changes.fetch_add(1) + 1;
    });
    if (!choice) return fail("storage unavailable");
    if (!*choice) return fail("cancelled");
    auto scanned = scan(canonical, &project.cache);
    if (!scanned) return scanned;
    const auto connected = project.folder.with([&](std::optional<fs::path>& root) {
        if (project.changes.load() != **choice) return false;
        if (!data.path.empty()) {
            std::error_code ignored;
            if (persist) {
                if (platform::create_folder(data.path, true)) {
                    platform::write_file_atomically(project_folder_pointer(data),
                                                    utf8::replace_invalid(platform::utf8_from_path(canonical)), true);
                }
            } else {
                fs::remove(project_folder_pointer(data), ignored);
            }
        }
        root = canonical;
        return true;
    });
    if (!connected) return fail("storage unavailable");
    if (!*connected) {
        // The hashes this scan added are of the cleared account's files.
        project.cache.with([](auto& cache) { cache.hashes.clear(); });
        return fail("cancelled");
    }
    return scanned;
}

Result<json> scan_project_folder(AllowedProjectFolder& project, DataFolder& data) {
    auto folder = current_folder(project, data);
    if (!folder) return folder.failure();
    // JSON null means no folder is connected. A connected folder without readable files gives an
    // object with an empty "files" list instead.
    if (!*folder) return json(nullptr);
    return scan(**folder, &project.cache);
}

Result<json> read_project_file(const std::string& rel_path, AllowedProjectFolder& project, DataFolder& data) {
    auto folder = current_folder(project, data);
    if (!folder) return folder.failure();
    if (!*folder) return fail("Connect a project folder first.");
    return read_inside(**folder, rel_path);
}

Result<json> disconnect_project_folder(AllowedProjectFolder& project, DataFolder& data) {
    // Touches only the app's own record of the folder; the folder and its files stay as they are.
    forget(project, data);
    return json(nullptr);
}

}  // namespace kestrium
