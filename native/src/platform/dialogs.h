#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrium {
class MainQueue;
}

namespace kestrium::platform {

struct FileFilter {
    std::string name;                   // "Word document"
    std::vector<std::string> patterns;  // "*.docx"
};

// Native file dialogs. Called from a task thread; each call blocks that task
// until the user closes the dialog. nullopt means the user dismissed it.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual std::optional<std::filesystem::path> save_file(const std::string& suggested_name,
                                                           const std::vector<FileFilter>& filters) = 0;
    virtual std::optional<std::filesystem::path> pick_folder() = 0;
};

// Dialogs shown on the UI thread, reached through the main queue.
std::unique_ptr<Dialogs> make_system_dialogs(MainQueue& main_queue);

}  // namespace kestrium::platform
