#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dialogs.h"
#include "platform/opener.h"
#include "platform/text_recognizer.h"

namespace kestrium::testing {

// Stands in for the user at a native dialog: answers with a preset choice
// and remembers what was asked.
class ScriptedDialogs final : public platform::Dialogs {
public:
    struct SaveRequest {
        std::string suggested_name;
        std::vector<platform::FileFilter> filters;
    };

    std::optional<std::filesystem::path> save_answer;
    std::optional<std::filesystem::path> folder_answer;
    std::vector<SaveRequest> save_requests;
    int folder_requests = 0;
    // What else happens while the folder dialog is open (or the folder is
    // being read): the user signing out meanwhile, say.
    std::function<void()> while_picking;

    std::optional<std::filesystem::path> save_file(const std::string& suggested_name,
                                                   const std::vector<platform::FileFilter>& filters) override {
        save_requests.push_back({suggested_name, filters});
        return save_answer;
    }
    std::optional<std::filesystem::path> pick_folder() override {
        ++folder_requests;
        if (while_picking) while_picking();
        return folder_answer;
    }
};

// Records what the host asked the desktop to open or reveal.
class RecordingOpener final : public platform::Opener {
public:
    std::vector<std::pair<std::string, std::string>> calls;  // (what, target)
    bool opens_files = true;

    bool open_url(const std::string& url) override {
        calls.emplace_back("open_url", url);
        return true;
    }
    bool open_path(const std::filesystem::path& path) override {
        calls.emplace_back("open_path", path.string());
        return opens_files;
    }
    bool reveal(const std::filesystem::path& path) override {
        calls.emplace_back("reveal", path.string());
        return true;
    }
};

// Reads every page as the same lines and remembers the images it was given.
// While `held` is set, a call waits inside the recogniser until the test
// lets it go, so a test can look at the host mid-page.
class ScriptedRecognizer final : public platform::TextRecognizer {
public:
    Read answer{Status::ok, {"A line of text"}};
    bool held = false;

    Read recognize(const Picture& picture, const std::atomic<bool>& stop) override {
        std::unique_lock lock(mutex_);
        images_.emplace_back(picture.bytes);
        pictures_.push_back(picture);
        ++inside_;
        changed_.notify_all();
        // A stop lets a held page go, as the real recogniser ends early.
        while (held && !stop) changed_.wait_for(lock, std::chrono::milliseconds(5));
        --inside_;
        if (stop) return {Status::stopped, {}};
        return answer;
    }

    void wait_until_inside() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return inside_ > 0; });
    }
    void let_go() {
        std::lock_guard lock(mutex_);
        held = false;
        changed_.notify_all();
    }
    std::vector<std::string> images() {
        std::lock_guard lock(mutex_);
        return images_;
    }
    // What each call was told about its picture (bytes valid only during it).
    std::vector<Picture> pictures() {
        std::lock_guard lock(mutex_);
        return pictures_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int inside_ = 0;
    std::vector<std::string> images_;
    std::vector<Picture> pictures_;
};

}  // namespace kestrium::testing
