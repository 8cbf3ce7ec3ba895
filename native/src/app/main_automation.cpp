// The app as end-to-end tests drive it, with the shipped app's optional file
// argument. Never installed: it allows
// WebDriver automation and takes the relays' origins from the environment
// (KESTRIUM_TEST_PROVIDER_ORIGIN, KESTRIUM_TEST_COURTLISTENER_ORIGIN), so
// tests reach stand-ins instead of the real services. With
// KESTRIUM_TEST_SAVE_FOLDER set, save dialogs answer with that folder and
// whatever the app opens is written to opened.log there instead. With
// KESTRIUM_TEST_PICK_FOLDER set, the folder picker answers with the folder
// named in that file when it is asked (so a journey can switch folders), and
// is dismissed while the file is missing or empty.
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "app/build_config.h"
#include "app/startup.h"

namespace {

std::string setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

class FolderDialogs final : public kestrium::platform::Dialogs {
public:
    FolderDialogs(std::string save_folder, std::string pick_file)
        : save_folder_(std::move(save_folder)), pick_file_(std::move(pick_file)) {}
    std::optional<std::filesystem::path> save_file(const std::string& suggested_name,
                                                   const std::vector<kestrium::platform::FileFilter>&) override {
        if (save_folder_.empty()) return std::nullopt;
        return std::filesystem::path(save_folder_) / suggested_name;
    }
    std::optional<std::filesystem::path> pick_folder() override {
        if (pick_file_.empty()) return std::nullopt;
        std::string folder;
        std::getline(std::ifstream(pick_file_), folder);
        if (folder.empty()) return std::nullopt;
        return std::filesystem::path(folder);
    }

private:
    std::string save_folder_;
    std::string pick_file_;
};

class LoggingOpener final : public kestrium::platform::Opener {
public:
    explicit LoggingOpener(std::filesystem::path log) : log_(std::move(log)) {}
    bool open_url(const std::string& url) override { return write("open_url", url); }
    bool open_path(const std::filesystem::path& path) override { return write("open_path", path.string()); }
    bool reveal(const std::filesystem::path& path) override { return write("reveal", path.string()); }

private:
    bool write(const char* what, const std::string& target) {
        std::lock_guard lock(mutex_);
        std::ofstream(log_, std::ios::app) << what << ' ' << target << '\n';
        return true;
    }
    std::filesystem::path log_;
    std::mutex mutex_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string provider = setting("KESTRIUM_TEST_PROVIDER_ORIGIN", kestrium::build_config::digitalocean_origin);
    kestrium::RelayEndpoints endpoints{
        provider,
        setting("KESTRIUM_TEST_PROVIDER_ORIGIN", kestrium::build_config::vercel_origin),
        kestrium::build_config::digitalocean_key_prefix,
        kestrium::build_config::vercel_key_prefix,
        setting("KESTRIUM_TEST_COURTLISTENER_ORIGIN", kestrium::build_config::courtlistener_origin),
        kestrium::build_config::courtlistener_domain};
    kestrium::StartOptions options;
    options.automation = true;
    // The driver passes the command line through: a file opened with the app.
    if (argc == 2) options.open_file = argv[1];
    options.endpoints = endpoints;
    const std::string save_folder = setting("KESTRIUM_TEST_SAVE_FOLDER", "");
    const std::string pick_file = setting("KESTRIUM_TEST_PICK_FOLDER", "");
    if (!save_folder.empty() || !pick_file.empty())
        options.dialogs = [save_folder, pick_file] { return std::make_unique<FolderDialogs>(save_folder, pick_file); };
    if (!save_folder.empty()) {
        options.opener = [save_folder] {
            return std::make_unique<LoggingOpener>(std::filesystem::path(save_folder) / "opened.log");
        };
    }
    return kestrium::run_kestrium(options);
}
