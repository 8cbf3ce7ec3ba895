// Files on Windows through the wide API (paths are UTF-16 there). A private
// file or folder gets a protected DACL with one entry, full control for the
// user running Kestrium: nothing inherited from the folder above.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <random>
#include <string>
#include <system_error>
#include <thread>

#include "platform/files.h"
#include "platform/files_windows.h"
#include "platform/windows_com.h"

namespace kestrium::platform {
namespace {

class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~Handle() {
        if (valid()) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// The descriptor owner_only_sddl() gives.
class OwnerOnly : public SecurityDescriptor {
public:
    OwnerOnly() : SecurityDescriptor(owner_only_sddl()) {}

    PSECURITY_DESCRIPTOR descriptor() const { return get(); }
    PACL dacl() const {
        BOOL present = FALSE, defaulted = FALSE;
        PACL acl = nullptr;
        if (!get() || !GetSecurityDescriptorDacl(get(), &present, &acl, &defaulted) || !present) return nullptr;
        return acl;
    }
};

// Documented by Windows since 10 1709; not in mingw-w64 10's headers.
constexpr DWORD kRecallOnOpen = 0x00040000;
constexpr DWORD kRecallOnDataAccess = 0x00400000;

std::int64_t ns_since_1970(FILETIME time) {
    // FILETIME counts 100 ns since 1601.
    constexpr std::int64_t kFrom1601To1970 = 116'444'736'000'000'000;
    const std::int64_t ticks = (static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    const std::int64_t since_1970 = ticks - kFrom1601To1970;
    return since_1970 < 0 ? 0 : since_1970 * 100;
}

FileFacts facts_of(DWORD attributes, std::uint64_t size, FILETIME modified) {
    FileFacts facts;
    facts.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? FileFacts::Kind::link
                 : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? FileFacts::Kind::folder
                 : (attributes & FILE_ATTRIBUTE_DEVICE)      ? FileFacts::Kind::other
                                                             : FileFacts::Kind::file;
    facts.size = facts.kind == FileFacts::Kind::file ? size : 0;
    facts.modified_ns = ns_since_1970(modified);
    // OneDrive and other sync clients mark files whose content is still in
    // the cloud; reading one would start a download.
    facts.content_on_disk = !(attributes & (FILE_ATTRIBUTE_OFFLINE | kRecallOnOpen | kRecallOnDataAccess));
    return facts;
}

bool read_pieces(HANDLE file, const std::function<bool(std::string_view)>& on_piece) {
    char buffer[1 << 16];
    while (true) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) return GetLastError() == ERROR_BROKEN_PIPE;
        if (got == 0) return true;
        if (!on_piece(std::string_view(buffer, got))) return false;
    }
}

bool write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

bool held_elsewhere(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_USER_MAPPED_FILE;
}

class WindowsOpenedFile final : public OpenedFile {
public:
    explicit WindowsOpenedFile(HANDLE file) : file_(file) {}

    std::filesystem::path real_path() const override {
        // Room for the longest path Windows has: a shorter buffer would do
        // for most, but Wine answers a short one with 0 (ERROR_MORE_DATA)
        // where Windows gives the size needed.
        std::wstring path(32768, L'\0');
        const DWORD length =
            GetFinalPathNameByHandleW(file_.get(), path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
        if (length == 0 || length >= path.size()) return {};
        path.resize(length);
        // "\\?\C:\…" for a drive path, "\\?\UNC\server\…" for a share.
        if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
        if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
        return path;
    }
    std::optional<FileFacts> facts() const override {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(file_.get(), &info)) return std::nullopt;
        const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        return facts_of(info.dwFileAttributes, size, info.ftLastWriteTime);
    }
    bool read(const std::function<bool(std::string_view)>& on_piece) override {
        return read_pieces(file_.get(), on_piece);
    }

private:
    Handle file_;
};

// Others may go on reading, writing or renaming the file while we read it,
// as they can on Linux.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The path in its "\\?\" form, which Windows takes as it is: up to 32,767
// characters instead of 260, and no name rewritten on the way (a trailing
// dot dropped, "NUL" turned into the device).
std::wstring long_form(const std::filesystem::path& path) {
    const std::wstring text = path.wstring();
    if (text.starts_with(L"\\\\?\\") || text.starts_with(L"\\\\.\\")) return text;
    std::wstring full(GetFullPathNameW(text.c_str(), 0, nullptr, nullptr), L'\0');
    const DWORD length =
        full.empty() ? 0 : GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) return text;
    full.resize(length);
    if (full.starts_with(L"\\\\.\\") || full.starts_with(L"\\\\?\\")) return full;
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// Written beside the file under a name of its own: the file's name may
// already take all 255 characters a folder entry allows.
std::wstring temporary_beside(const std::wstring& path) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const std::wstring suffix = std::to_wstring(random() % 1'000'000'000'000ULL);
    return path.substr(0, path.find_last_of(L'\\') + 1) + L".kestrium-" + suffix + L".tmp";
}

bool is_device_name(std::wstring_view stem) {
    while (!stem.empty() && stem.back() == L' ') stem.remove_suffix(1);
    std::wstring upper(stem);
    for (auto& c : upper) c = c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
    if (upper == L"CON" || upper == L"PRN" || upper == L"AUX" || upper == L"NUL" || upper == L"CONIN$" ||
        upper == L"CONOUT$")
        return true;
    // COM1…COM9 and LPT1…LPT9, with the superscript digits Windows counts too.
    return upper.size() == 4 && (upper.starts_with(L"COM") || upper.starts_with(L"LPT")) &&
           ((upper[3] >= L'0' && upper[3] <= L'9') || upper[3] == L'\u00B9' || upper[3] == L'\u00B2' ||
            upper[3] == L'\u00B3');
}

// A name Windows cannot hold as it is: a device's, one it would shorten (a
// trailing dot or space), or one with a character it forbids (":" would
// write a hidden stream of another file).
bool is_refused_name(const std::filesystem::path& path) {
    const std::wstring name = path.filename().wstring();
    if (name.empty() || name.back() == L'.' || name.back() == L' ') return true;
    for (const wchar_t c : name) {
        if (c < 0x20 || std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos) return true;
    }
    return is_device_name(std::wstring_view(name).substr(0, name.find(L'.')));
}

}  // namespace

// Protected (nothing inherited from the folder above), one entry: full
// control for the user running Kestrium, passed on to what a folder holds.
// The owner is named by its SID, not as "OW", which Wine drops.
std::wstring owner_only_sddl() {
    const std::wstring sid = user_sid_text();
    return sid.empty() ? std::wstring() : L"D:P(A;OICI;FA;;;" + sid + L")";
}

FileRead read_file(const std::filesystem::path& path, std::string& out) {
    Handle file(CreateFileW(long_form(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileRead::missing : FileRead::failed;
    }
    out.clear();
    return read_pieces(file.get(),
                       [&](std::string_view piece) {
                           out.append(piece);
                           return true;
                       })
               ? FileRead::ok
               : FileRead::failed;
}

std::optional<FileFacts> file_facts(const std::filesystem::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(long_form(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    const std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return facts_of(data.dwFileAttributes, size, data.ftLastWriteTime);
}

std::unique_ptr<OpenedFile> open_for_reading(const std::filesystem::path& path, OpenFailure& failure) {
    // The reparse point itself is opened, not what it points to, so a link
    // (or a junction) is seen and refused.
    HANDLE handle = CreateFileW(long_form(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        failure = OpenFailure::failed;
        return nullptr;
    }
    auto opened = std::make_unique<WindowsOpenedFile>(handle);
    const auto facts = opened->facts();
    if (!facts || facts->kind == FileFacts::Kind::link) {
        failure = facts ? OpenFailure::link : OpenFailure::failed;
        return nullptr;
    }
    return opened;
}

FileWrite replace_file(const std::filesystem::path& path, std::string_view bytes, bool private_to_user) {
    // A folder or a read-only file in the way is kept, and is no program
    // holding the file (Windows answers both with ERROR_ACCESS_DENIED).
    if (is_refused_name(path)) return FileWrite::failed;
    const std::wstring target = long_form(path);
    const DWORD existing = GetFileAttributesW(target.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return FileWrite::failed;
    const OwnerOnly owner_only;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, owner_only.descriptor(), FALSE};
    if (private_to_user && !owner_only.descriptor()) return FileWrite::failed;
    const std::wstring temporary = temporary_beside(target);
    {
        Handle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, private_to_user ? &attributes : nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) return FileWrite::failed;
        if (!write_all(file.get(), bytes) || !FlushFileBuffers(file.get())) {
            DeleteFileW(temporary.c_str());
            return FileWrite::failed;
        }
    }
    // A virus scanner or an indexer may hold the file for a moment; a
    // program that has it open (Word) holds it until it is closed there.
    DWORD error = ERROR_SUCCESS;
    // Five tries over 750 ms in all; no wait after the last.
    constexpr int kAttempts = 5;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50 << (attempt - 1)));
        if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return FileWrite::ok;
        error = GetLastError();
        if (!held_elsewhere(error)) break;
    }
    DeleteFileW(temporary.c_str());
    return held_elsewhere(error) ? FileWrite::held_by_another_program : FileWrite::failed;
}

bool write_file_atomically(const std::filesystem::path& path, std::string_view bytes, bool private_to_user) {
    return replace_file(path, bytes, private_to_user) == FileWrite::ok;
}

bool create_folder(const std::filesystem::path& folder, bool private_to_user) {
    // Parents first, each in the long form (the C runtime's mkdir, under
    // std::filesystem, stops at 260 characters). The root (the drive, or a
    // share's \\server\share) is never made.
    std::wstring name = long_form(folder);
    while (!name.empty() && name.back() == L'\\') name.pop_back();
    std::size_t root = std::wstring_view(L"\\\\?\\C:").size();
    if (name.starts_with(L"\\\\?\\UNC\\")) {
        root = name.find(L'\\', std::wstring_view(L"\\\\?\\UNC\\").size());
        root = root == std::wstring::npos ? name.size() : name.find(L'\\', root + 1);
        if (root == std::wstring::npos) root = name.size();
    }
    for (std::size_t end = name.find(L'\\', root + 1);; end = name.find(L'\\', end + 1)) {
        const std::wstring part = name.substr(0, end);
        // A folder already there may answer "access denied" where the user
        // may not create: only one that is missing counts.
        if (!CreateDirectoryW(part.c_str(), nullptr) && GetFileAttributesW(part.c_str()) == INVALID_FILE_ATTRIBUTES)
            return false;
        if (end == std::wstring::npos) break;
    }
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (!private_to_user) return true;
    const OwnerOnly owner_only;
    PACL dacl = owner_only.dacl();
    if (!dacl) return false;
    return SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                 dacl, nullptr) == ERROR_SUCCESS;
}

}  // namespace kestrium::platform
