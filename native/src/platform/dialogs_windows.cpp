// The common item dialogs (IFileSaveDialog, IFileOpenDialog picking a
// folder), shown on the window's thread through the main queue, owned by the
// active window there so they stay above it.
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shobjidl.h>

#include <future>

#include "bridge/main_queue.h"
#include "platform/dialogs.h"
#include "platform/windows_com.h"
#include "platform/windows_text.h"

namespace kestrium::platform {
namespace {

template <class T>
class Com {
public:
    ~Com() {
        if (pointer_) pointer_->Release();
    }
    T** put() { return &pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    T* get() const { return pointer_; }

private:
    T* pointer_ = nullptr;
};

// The chosen item's path, or nullopt for Cancel (or a failure to show).
std::optional<std::filesystem::path> show(IFileDialog* dialog) {
    if (FAILED(dialog->Show(GetActiveWindow()))) return std::nullopt;
    Com<IShellItem> item;
    if (FAILED(dialog->GetResult(item.put()))) return std::nullopt;
    PWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
    std::filesystem::path chosen(path);
    CoTaskMemFree(path);
    return chosen;
}

std::optional<std::filesystem::path> save_dialog(const std::string& suggested_name,
                                                 const std::vector<FileFilter>& filters) {
    const ComOnThisThread com;
    Com<IFileSaveDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.put()))))
        return std::nullopt;
    std::vector<std::wstring> texts;  // kept alive while the dialog reads them
    texts.reserve(filters.size() * 2);
    std::vector<COMDLG_FILTERSPEC> specs;
    for (const auto& filter : filters) {
        std::string patterns;
        for (const auto& pattern : filter.patterns) patterns += (patterns.empty() ? "" : ";") + pattern;
        texts.push_back(widen(filter.name).value_or(L""));
        texts.push_back(widen(patterns).value_or(L""));
        specs.push_back({texts[texts.size() - 2].c_str(), texts.back().c_str()});
    }
    if (!specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
    // A name typed without an ending gets the first filter's.
    if (!filters.empty() && !filters[0].patterns.empty() && filters[0].patterns[0].rfind("*.", 0) == 0)
        dialog->SetDefaultExtension(widen(filters[0].patterns[0].substr(2)).value_or(L"").c_str());
    dialog->SetTitle(L"Save");
    if (const auto name = widen(suggested_name)) dialog->SetFileName(name->c_str());
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR);
    return show(dialog.get());
}

std::optional<std::filesystem::path> folder_dialog() {
    const ComOnThisThread com;
    Com<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.put()))))
        return std::nullopt;
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR);
    // After the options: picking folders gives the dialog a title of its own.
    dialog->SetTitle(L"Choose a project folder");
    dialog->SetOkButtonLabel(L"Choose");
    return show(dialog.get());
}

class CommonDialogs final : public Dialogs {
public:
    explicit CommonDialogs(MainQueue& main_queue) : main_queue_(main_queue) {}

    std::optional<std::filesystem::path> save_file(const std::string& suggested_name,
                                                   const std::vector<FileFilter>& filters) override {
        return on_main([&] { return save_dialog(suggested_name, filters); });
    }

    std::optional<std::filesystem::path> pick_folder() override {
        return on_main([] { return folder_dialog(); });
    }

private:
    template <class Fn>
    std::optional<std::filesystem::path> on_main(Fn&& dialog) {
        std::promise<std::optional<std::filesystem::path>> chosen;
        auto answer = chosen.get_future();
        main_queue_.post([&] { chosen.set_value(dialog()); });
        return answer.get();
    }

    MainQueue& main_queue_;
};

}  // namespace

std::unique_ptr<Dialogs> make_system_dialogs(MainQueue& main_queue) {
    return std::make_unique<CommonDialogs>(main_queue);
}

}  // namespace kestrium::platform
