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
class OwnerOnly {
public:
    OwnerOnly() {
        const std::wstring sddl = owner_only_sddl();
        if (!sddl.empty())
            ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr);
    }
    ~OwnerOnly() {
        if (descriptor_) LocalFree(descriptor_);
    }
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;

    PSECURITY_DESCRIPTOR descriptor() const { return descriptor_; }
    PACL dacl() const {
        BOOL present = FALSE, defaulted = FALSE;
        PACL acl = nullptr;
        if (!descriptor_ || !GetSecurityDescriptorDacl(descriptor_, &present, &acl, &defaulted) || !present)
            return nullptr;
        return acl;
    }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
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
        std::wstring path(MAX_PATH, L'\0');
        DWORD length =
            GetFinalPathNameByHandleW(file_.get(), path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
        if (length >= path.size()) {
            path.resize(length + 1);
            length = GetFinalPathNameByHandleW(file_.get(), path.data(), static_cast<DWORD>(path.size()),
                                               FILE_NAME_NORMALIZED);
        }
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

std::wstring temporary_beside(const std::filesystem::path& path) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const std::wstring suffix = std::to_wstring(random() % 1'000'000'000'000ULL);
    return (path.parent_path() / (L"." + path.filename().wstring() + L"." + suffix + L".tmp")).wstring();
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
    Handle file(
        CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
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
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    const std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return facts_of(data.dwFileAttributes, size, data.ftLastWriteTime);
}

std::unique_ptr<OpenedFile> open_for_reading(const std::filesystem::path& path, OpenFailure& failure) {
    // The reparse point itself is opened, not what it points to, so a link
    // (or a junction) is seen and refused.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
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
    const DWORD existing = GetFileAttributesW(path.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return FileWrite::failed;
    const OwnerOnly owner_only;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, owner_only.descriptor(), FALSE};
    if (private_to_user && !owner_only.descriptor()) return FileWrite::failed;
    const std::wstring temporary = temporary_beside(path);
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
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return FileWrite::ok;
        error = GetLastError();
        if (!held_elsewhere(error)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50 << attempt));
    }
    DeleteFileW(temporary.c_str());
    return held_elsewhere(error) ? FileWrite::held_by_another_program : FileWrite::failed;
}

bool write_file_atomically(const std::filesystem::path& path, std::string_view bytes, bool private_to_user) {
    return replace_file(path, bytes, private_to_user) == FileWrite::ok;
}

bool create_folder(const std::filesystem::path& folder, bool private_to_user) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error)) return false;
    if (!private_to_user) return true;
    const OwnerOnly owner_only;
    PACL dacl = owner_only.dacl();
    if (!dacl) return false;
    std::wstring name = folder.wstring();
    return SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                 dacl, nullptr) == ERROR_SUCCESS;
}

}  // namespace kestrium::platform
