#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "foundation/guarded.h"

namespace kestrium {

// A file's name (no folder) and its bytes as standard Base64.
struct FilePayload {
    std::string name;
    std::string bytes_b64;
};

// A file handed over by the operating system: on the desktop, the one the
// app was started with ("Open with Kestrium"); on the phone, a shared file.
struct Pending {
    Guarded<std::optional<FilePayload>> slot;
};

// Content hashes of project files, keyed by what tells a changed file apart
// without reading it.
struct ContentHashKey {
    std::string path;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    auto operator<=>(const ContentHashKey&) const = default;
};

struct ContentHashCache {
    std::map<ContentHashKey, std::string> hashes;
};

// The connected project folder and the hash cache, each behind its own lock.
struct AllowedProjectFolder {
    Guarded<std::optional<std::filesystem::path>> folder;
    Guarded<ContentHashCache> cache;
    // Moves on each time the connected folder is let go or chosen anew: the
    // matters cleared (the account it worked for may be gone), Disconnect,
    // and a folder chosen in the dialog. A command that stores the folder
    // after a slow part (the dialog, a scan) notes it when it starts and
    // stores nothing when it moved meanwhile, so the user's last word wins.
    // Changed and checked only while holding `folder`, so a change and a
    // store cannot interleave.
    std::atomic<std::uint64_t> changes{0};
};

// Request ids of own-key streams the page asked to stop.
struct Cancels {
    Guarded<std::set<std::string>> ids;
};

}  // namespace kestrium
