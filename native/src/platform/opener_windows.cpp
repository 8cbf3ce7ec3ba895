// The shell's default handlers: ShellExecuteW opens a web address in the
// default browser and a file with the program its type is associated with;
// Explorer shows an item selected in its folder.
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "platform/opener.h"
#include "platform/windows_com.h"
#include "platform/windows_text.h"

namespace kestrium::platform {
namespace {

bool shell_open(const wchar_t* target) {
    const ComOnThisThread com;
    const auto result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", target, nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;  // what ShellExecute documents as success
}

class ShellOpener final : public Opener {
public:
    bool open_url(const std::string& url) override {
        const auto wide = widen(url);
        return wide && !wide->empty() && shell_open(wide->c_str());
    }

    bool open_path(const std::filesystem::path& path) override { return shell_open(path.c_str()); }

    // Where Explorer cannot select the item, its folder alone is opened.
    bool reveal(const std::filesystem::path& path) override {
        {
            const ComOnThisThread com;
            if (PIDLIST_ABSOLUTE item = ILCreateFromPathW(path.c_str())) {
                const HRESULT shown = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
                ILFree(item);
                if (SUCCEEDED(shown)) return true;
            }
        }
        return open_path(path.parent_path());
    }
};

}  // namespace

std::unique_ptr<Opener> make_system_opener() { return std::make_unique<ShellOpener>(); }

}  // namespace kestrium::platform
