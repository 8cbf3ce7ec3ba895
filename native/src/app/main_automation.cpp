// The app as end-to-end tests drive it, with the shipped app's optional file
// argument. Never installed: it allows
// WebDriver automation and takes the relays' origins from the environment
// (KESTRIUM_TEST_PROVIDER_ORIGIN, KESTRIUM_TEST_COURTLISTENER_ORIGIN), so
// tests reach stand-ins instead of the real services. With
// KESTRIUM_TEST_SAVE_FOLDER set, save dialogs answer with that folder and
// whatever the app opens is written to opened.log there instead.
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
    explicit FolderDialogs(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::optional<std::filesystem::path> save_file(const std::string& suggested_name,
                                                   const std::vector<kestrium::platform::FileFilter>&) override {
        return folder_ / suggested_name;
    }
    std::optional<std::filesystem::path> pick_folder() override { return std::nullopt; }

private:
    std::filesystem::path folder_;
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
    if (!save_folder.empty()) {
        options.dialogs = [save_folder] { return std::make_unique<FolderDialogs>(save_folder); };
        options.opener = [save_folder] {
            return std::make_unique<LoggingOpener>(std::filesystem::path(save_folder) / "opened.log");
        };
    }
    return kestrium::run_kestrium(options);
}
