#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/result.h"

namespace kestrium {
class MainQueue;
}

namespace kestrium::platform {

struct WindowSpec {
    std::string label;
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
};

struct AssetResponse {
    int status = 404;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Every header a response is sent with. A web view may take a header list as
// the whole set, dropping a type given separately; with "nosniff" an untyped
// style sheet is then silently ignored. So the type is always in the list.
inline std::vector<std::pair<std::string, std::string>> response_headers(const AssetResponse& response) {
    std::vector<std::pair<std::string, std::string>> all;
    if (!response.content_type.empty()) all.emplace_back("Content-Type", response.content_type);
    for (const auto& header : response.headers) {
        if (header.first != "Content-Type") all.push_back(header);
    }
    return all;
}

// What starts a navigation, as far as the window's rule needs to know.
enum class NavigationCause { link, form, back_forward, reload, other };

// A navigation the engine asks about, in any frame, new windows included.
struct NavigationRequest {
    std::string url;
    NavigationCause cause = NavigationCause::other;
    bool new_window = false;    // a new window or tab was asked for
    bool user_gesture = false;  // the user clicked or typed for it
};

// Everything the window needs from the app. The page is served only from
// scheme://host/; every other origin is kept out of the window.
struct WebviewSetup {
    WindowSpec window;
    std::string scheme;      // "kestrium"
    std::string host;        // "localhost"
    std::string start_path;  // "/index.html"
    std::string data_dir;    // the page's own storage (local storage)
    std::string cache_dir;
    std::string bridge_script;  // injected into the top frame at document start
    std::function<AssetResponse(std::string_view path)> serve;
    // A bridge message (JSON text) posted by the app's own page.
    std::function<void(std::string message)> on_bridge_message;
    // Decides every navigation: true loads it in the window, false refuses
    // it. Unset, nothing is loaded.
    std::function<bool(const NavigationRequest& request)> allow_navigation;
    // Tests only: lets WebKitWebDriver drive the window. It opens an
    // inspector port any local process could use, so the shipped app never
    // turns it on.
    bool automation = false;
};

// The one app window with its web view. Lives on the UI thread.
class Webview {
public:
    virtual ~Webview() = default;
    // Runs script in the page's top frame (UI thread only).
    virtual void evaluate(const std::string& script) = 0;
    // Shows the window above the others and gives it the focus (UI thread
    // only): another start of the app handed over to this one.
    virtual void bring_forward() = 0;
    // Sets the window's title bar (UI thread only).
    virtual void set_title(const std::string& title) = 0;
    // Runs the event loop, draining the main queue, until the window closes.
    virtual void run() = 0;
};

Result<std::unique_ptr<Webview>> create_webview(WebviewSetup setup, MainQueue& main_queue);

}  // namespace kestrium::platform
