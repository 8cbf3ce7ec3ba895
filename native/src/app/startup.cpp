#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/app_settings.h"
#include "app/assets.h"
#include "app/bridge_glue.h"
#include "app/build_config.h"
#include "app/command_table.h"
#include "app/inspection_variables.h"
#include "app/navigation_rule.h"
#include "app/webkit_painting.h"
#include "bridge/dispatcher.h"
#include "bridge/host_state.h"
#include "bridge/main_queue.h"
#include "bridge/state_registry.h"
#include "foundation/http_client.h"
#include "intake/intake_commands.h"
#include "intake/opened_file.h"
#include "ownkey/relay_endpoints.h"
#include "platform/credentials.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/opener.h"
#include "platform/single_instance.h"
#include "platform/text_recognizer.h"
#include "platform/webview.h"
#include "stores/exports.h"
#include "stores/exports_folder.h"
#include "stores/matters_store.h"
#include "stores/secure_store.h"
#include "window/window_title.h"

namespace kestrium {
namespace {

constexpr const char* kScheme = "kestrium";
constexpr const char* kHost = "localhost";

// The service's address is joined in as it stands, and connect-src then allows the page to connect
// to it besides its own origin.
std::string content_security_policy(const AppSettings& settings) {
    return std::string("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; ") +
           "img-src 'self' data: blob:; font-src 'self' data:; worker-src 'self' blob:; " + "connect-src 'self' " +
           settings.account_service_url + "; " +
           "object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";
}

AppSettings installation_settings() {
    std::optional<std::string> from_environment;
    if (const char* value = std::getenv("KESTRIUM_ACCOUNT_SERVICE_URL")) from_environment = value;
    std::optional<std::string> file_text;
    std::string text;
    // A file that can't be read leaves file_text unset, so it counts the same as having no
    // settings file.
    if (platform::read_file(build_config::settings_file, text) == platform::FileRead::ok) file_text = std::move(text);
    std::string warning;
    auto settings = choose_settings(from_environment, file_text, build_config::account_service_url, warning);
    if (!warning.empty()) std::fputs(warning.c_str(), stderr);
    return settings;
}

}  // namespace

std::string command_line_help() {
    return std::string("usage: kestrium [FILE]\n") + "       kestrium --help | --version\n\n" +
           "Opens the Kestrium window; FILE (.docx or .pdf) is attached on the home screen.\n\n" +
           "Account service: " + installation_settings().account_service_url + "\n" +
           "Another is named by KESTRIUM_ACCOUNT_SERVICE_URL in the environment or by\n" + "account_service_url in " +
           build_config::settings_file + " (see kestrium(1)).\n";
}

namespace {

// A file the app was asked to open waits in the slot until the page takes
// it; a window already showing is told at once, the way a shared file is.
void hand_file_to_page(const std::filesystem::path& path, Pending& pending, platform::Webview* webview) {
    auto payload = payload_of_file(path);
    if (!payload) {
        std::fprintf(stderr, "%s\n", payload.error().c_str());
        if (webview) webview->evaluate(event_script("shared-file-error", payload.error()));
        return;
    }
    // Copies the payload into the event before the next line moves it into the slot; the other way
    // round the event would carry moved-from strings.
    const json event = {{"name", payload->name}, {"bytes_b64", payload->bytes_b64}};
    // A file still waiting in the slot is replaced, so the one opened last is the one the page
    // gets.
    pending.slot.with([&](std::optional<FilePayload>& slot) { slot = std::move(*payload); });
    if (webview) webview->evaluate(event_script("shared-file", event));
}

}  // namespace

int run_kestrium(const StartOptions& options) {
    // The shipped app allows no inspection or automation, whatever its
    // environment says; the automation build is driven through exactly that.
    if (!options.automation) clear_page_opening_variables();
    paint_pages_on_the_cpu();
    // Before anything is touched: a second window would keep its own copy of
    // the history and each would save over the other's. The window built
    // below is what the later start brings forward.
    std::unique_ptr<platform::Webview> webview;
    Pending* pending = nullptr;
    std::vector<std::filesystem::path> files;
    if (options.open_file) files.push_back(std::filesystem::absolute(*options.open_file));
    auto instance = platform::claim_instance(build_config::app_id, files,
                                             [&webview, &pending](std::vector<std::filesystem::path> later_files) {
                                                 if (!webview) return;
                                                 if (pending && !later_files.empty())
                                                     hand_file_to_page(later_files.front(), *pending, webview.get());
                                                 webview->bring_forward();
                                             });
    if (instance.role == platform::InstanceRole::handed_over) return 0;
    const AppSettings settings = installation_settings();
    // The folders hold the user's history and the web view's storage (the
    // signed-in e-mail and name among it): the user's alone, folders made
    // before included, and the files the web view made in the last run.
    platform::make_tree_private(platform::user_data_dir(build_config::app_id));
    platform::make_tree_private(platform::user_cache_dir(build_config::app_id));

    remove_exports_folder(platform::temp_dir());

    MainQueue main_queue;
    StateRegistry host;
    host.add(options.opener ? options.opener() : platform::make_system_opener());
    host.add(platform::make_system_http_client());
    host.add(options.dialogs ? options.dialogs() : platform::make_system_dialogs(main_queue));

    host.add(std::make_unique<SecureStore>(platform::make_system_credential_store(), build_config::app_id));
    host.add(std::make_unique<DataFolder>(DataFolder{platform::user_data_dir(build_config::app_id)}));

    host.add(std::make_unique<RelayEndpoints>(options.endpoints.value_or(RelayEndpoints{
        build_config::digitalocean_origin, build_config::vercel_origin, build_config::digitalocean_key_prefix,
        build_config::vercel_key_prefix, build_config::courtlistener_origin, build_config::courtlistener_domain})));

    host.add(std::make_unique<Pending>());
    pending = &host.get<Pending>();
    if (!files.empty()) hand_file_to_page(files.front(), *pending, nullptr);
    host.add(std::make_unique<AllowedProjectFolder>());
    host.add(std::make_unique<Cancels>());
    host.add(std::make_unique<PageReading>(platform::make_system_text_recognizer(), pages_read_at_once()));
    host.add(std::make_unique<SavedExports>());
    host.add(std::make_unique<WindowTitle>());

    // The window is built after the command table; until then nothing can
    // reach the page, and nothing needs to.
    auto evaluate_on_main = [&main_queue, &webview](std::string script) {
        main_queue.post([&webview, script = std::move(script)] {
            if (webview) webview->evaluate(script);
        });
    };
    auto channel_sink = std::make_shared<const Channel::Sink>(
        [evaluate_on_main](std::int64_t id, json message) { evaluate_on_main(channel_script(id, message)); });
    Dispatcher dispatcher(host, main_queue, channel_sink);
    register_commands(dispatcher);

    platform::WebviewSetup setup;
    setup.window = {"main", window_title_for(""), 1280, 860, 420, 600};
    setup.scheme = kScheme;
    setup.host = kHost;
    setup.start_path = "/index.html";
    setup.data_dir = (platform::user_data_dir(build_config::app_id) / "webview").string();
    setup.cache_dir = platform::user_cache_dir(build_config::app_id).string();
    setup.bridge_script = bridge_script_with({{"accountServiceUrl", settings.account_service_url}});
    setup.automation = options.automation;
    setup.serve = [table = embedded_web_client(), csp = content_security_policy(settings)](std::string_view path) {
        return serve_asset(table, path, csp);
    };
    setup.on_bridge_message = [&dispatcher, &webview](std::string text) {
        auto message = parse_bridge_message(text);
        if (!message) return;
        const auto id = message->id;
        auto reply = [&webview, id](Result<Answer> outcome) {
            if (webview) webview->evaluate(reply_script(id, outcome));
        };
        if (!message->call) {
            reply(fail(message->problem));
            return;
        }
        dispatcher.dispatch(message->call->command, message->call->arguments, std::move(reply));
    };
    auto& opener = host.get<platform::Opener>();
    setup.allow_navigation = [&opener, start_url = std::string(kScheme) + "://" + kHost +
                                                   setup.start_path](const platform::NavigationRequest& request) {
        const auto verdict = judge_navigation(request, start_url);
        if (verdict == NavigationVerdict::open_outside) opener.open_url(request.url);
        return verdict == NavigationVerdict::load;
    };

    auto created = platform::create_webview(std::move(setup), main_queue);
    if (!created) {
        std::fprintf(stderr, "error while building Kestrium\n");
        return 1;
    }
    webview = std::move(*created);
    // Title commands run on this thread, so the window is never half-set up for them.
    host.get<WindowTitle>().show = [&webview](const std::string& title) { webview->set_title(title); };
    webview->run();

    // Closing the window ends the process at once: a task still waiting on
    // the network or a dialog has no one left to answer.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace kestrium
