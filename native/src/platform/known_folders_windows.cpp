// The user's local application-data folder (FOLDERID_LocalAppData) and the
// temporary folder. GetTempPath2W (a private folder for SYSTEM processes) is
// in neither Wine nor mingw-w64's headers yet: it is looked up when the
// program runs, GetTempPathW otherwise.
#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/known_folders.h"
#include "platform/utf8_path.h"

namespace kestrium::platform {
namespace {

std::filesystem::path local_app_data() {
    PWSTR folder = nullptr;
    std::filesystem::path path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder))) path = folder;
    CoTaskMemFree(folder);
    return path;
}

}  // namespace

std::filesystem::path temp_dir() {
    using GetTempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
    wchar_t buffer[MAX_PATH + 2] = {};
    DWORD length = 0;
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
        if (auto get =
                reinterpret_cast<GetTempPath2>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetTempPath2W")))) {
            length = get(MAX_PATH + 1, buffer);
        }
    }
    if (length == 0 || length > MAX_PATH + 1) length = GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH + 1) return std::filesystem::path(L"C:\\Windows\\Temp");
    return std::filesystem::path(buffer, buffer + length);
}

std::filesystem::path user_data_dir(std::string_view app_id) { return local_app_data() / path_from_utf8(app_id); }

// Beside the data, in a folder of its own: the web view's caches.
std::filesystem::path user_cache_dir(std::string_view app_id) {
    return local_app_data() / path_from_utf8(app_id) / L"Cache";
}

}  // namespace kestrium::platform
