#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bridge/main_queue.h"
#include "platform/webview.h"

namespace kestrium::platform {
namespace {

class WebKitGtkWebview final : public Webview {
public:
    WebKitGtkWebview(WebviewSetup setup, MainQueue& main_queue)
        : setup_(std::move(setup)), main_queue_(main_queue), origin_(setup_.scheme + "://" + setup_.host) {}

    // The waker installed by build() captures this, so it is taken out before the object goes. The
    // queue must therefore outlive the webview.
    ~WebKitGtkWebview() override { main_queue_.set_waker(nullptr); }

    Result<std::monostate> build() {
        // Unlike gtk_init, gtk_init_check returns FALSE when no display can be opened, so the
        // caller gets a failure instead of a terminated process.
        if (!gtk_init_check(nullptr, nullptr)) return fail("no display");

        WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
            "base-data-directory", setup_.data_dir.c_str(), "base-cache-directory", setup_.cache_dir.c_str(), nullptr);
        context_ = webkit_web_context_new_with_website_data_manager(data);
        // The context keeps its own reference to the data manager, so the one from the constructor
        // is dropped here.
        g_object_unref(data);

        // The scheme has to be known to the context before the first load at the end of build(),
        // or WebKit would have no handler for the start page.
        webkit_web_context_register_uri_scheme(context_, setup_.scheme.c_str(), &WebKitGtkWebview::on_scheme_request,
                                               this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
        webkit_security_manager_register_uri_scheme_as_secure(security, setup_.scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, setup_.scheme.c_str());

        WebKitUserContentManager* content = webkit_user_content_manager_new();
        // The bridge script runs before the page's own scripts, so they can rely on it from their
        // first line. It goes into the top frame only; embedded frames do not get it.
        WebKitUserScript* script =
            webkit_user_script_new(setup_.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
        // Connected before the handler is registered so that no early message is missed. The
        // signal detail after "::" must equal the name registered on the next line.
        g_signal_connect(content, "script-message-received::kestrium", G_CALLBACK(&WebKitGtkWebview::on_message), this);
        webkit_user_content_manager_register_script_message_handler(content, "kestrium");

        if (setup_.automation) {
            webkit_web_context_set_automation_allowed(context_, TRUE);
            g_signal_connect(context_, "automation-started", G_CALLBACK(&WebKitGtkWebview::on_automation_started),
                             this);
        }

        // These properties can only be set at construction, hence g_object_new with all of them at
        // once. The view takes its own reference to the content manager, so the local one is
        // released afterwards.
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                             content, "is-controlled-by-automation", setup_.automation, nullptr));
        g_object_unref(content);
        WebKitSettings* settings = webkit_web_view_get_settings(view_);
        webkit_settings_set_enable_developer_extras(settings, setup_.automation);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        // Connected before the load below, so the start page is put to allow_navigation like later
        // navigations.
        g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebKitGtkWebview::on_decide_policy), this);

        window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_widget_set_name(GTK_WIDGET(window_), setup_.window.label.c_str());
        gtk_window_set_title(window_, setup_.window.title.c_str());
        gtk_window_set_default_size(window_, setup_.window.width, setup_.window.height);
        GdkGeometry minimum{};
        minimum.min_width = setup_.window.min_width;
        minimum.min_height = setup_.window.min_height;
        // GDK reads only the fields named by the mask, here the two minimum sizes; the other
        // zeroed fields have no effect.
        gtk_window_set_geometry_hints(window_, nullptr, &minimum, GDK_HINT_MIN_SIZE);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        // Closing the window destroys it, which ends gtk_main and so lets run() return.
        g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);

        // g_idle_add_full may be called from any thread, so a wake from elsewhere still drains on
        // the GTK thread. G_PRIORITY_DEFAULT ranks above the usual idle priority, so queued work
        // does not wait behind redraws.
        main_queue_.set_waker(
            [this] { g_idle_add_full(G_PRIORITY_DEFAULT, &WebKitGtkWebview::on_drain, this, nullptr); });
        webkit_web_view_load_uri(view_, (origin_ + setup_.start_path).c_str());
        gtk_widget_show_all(GTK_WIDGET(window_));
        return std::monostate{};
    }

    void evaluate(const std::string& script) override {
        // Runs asynchronously. With no callback given, the script's result and any exception it
        // throws are not reported back.
        webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    void bring_forward() override {
        gtk_window_deiconify(window_);
        gtk_window_present(window_);
    }

    void set_title(const std::string& title) override { gtk_window_set_title(window_, title.c_str()); }

    void run() override { gtk_main(); }

private:
    static gboolean on_drain(gpointer self) {
        static_cast<WebKitGtkWebview*>(self)->main_queue_.drain();
        // Each wake adds its own source, so this one removes itself after a single drain.
        return G_SOURCE_REMOVE;
    }

    bool is_app_uri(const char* uri) const {
        if (!uri) return false;
        const std::string_view text(uri);
        // The character after the origin decides: the origin followed by "/index.html" passes,
        // while the origin followed by "x/index.html" fails, because there the host is merely
        // longer. The bare origin passes too.
        return text.substr(0, origin_.size()) == origin_ &&
               (text.size() == origin_.size() || text[origin_.size()] == '/');
    }

    // Each path must finish the request exactly once, with an error or with a response, or the
    // load would stay pending.
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
        auto* self = static_cast<WebKitGtkWebview*>(self_ptr);
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        if (!self->is_app_uri(uri)) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not the app origin");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        AssetResponse asset = self->setup_.serve(webkit_uri_scheme_request_get_path(request));
        // g_bytes_new copies the body. WebKit may read the stream after this function has
        // returned, when asset no longer exists.
        GBytes* bytes = g_bytes_new(asset.body.data(), asset.body.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.body.size()));
        webkit_uri_scheme_response_set_status(response, static_cast<guint>(asset.status), nullptr);
        if (!asset.content_type.empty()) {
            webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
        }
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : response_headers(asset)) {
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
        // This call takes ownership of the headers, so they are not freed below, unlike the
        // response, stream and bytes.
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self_ptr) {
        auto* self = static_cast<WebKitGtkWebview*>(self_ptr);
        // Only the app's own page may call the bridge.
        if (!self->is_app_uri(webkit_web_view_get_uri(self->view_))) return;
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        // Only strings are passed on; a page that posts an object or number gets no answer. The
        // string from jsc_value_to_string is a separate allocation and is freed once copied.
        if (!jsc_value_is_string(value)) return;
        char* text = jsc_value_to_string(value);
        std::string message(text ? text : "");
        g_free(text);
        self->setup_.on_bridge_message(std::move(message));
    }

    static NavigationCause cause_of(WebKitNavigationType type) {
        switch (type) {
            case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
                return NavigationCause::link;
            case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
            case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
                return NavigationCause::form;
            case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
                return NavigationCause::back_forward;
            case WEBKIT_NAVIGATION_TYPE_RELOAD:
                return NavigationCause::reload;
            default:
                return NavigationCause::other;
        }
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self_ptr) {
        auto* self = static_cast<WebKitGtkWebview*>(self_ptr);
        // A response decision is not a navigation decision, so the cast below would be wrong for
        // it. FALSE leaves it to WebKit's default handling.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const NavigationRequest request{uri ? uri : "", cause_of(webkit_navigation_action_get_navigation_type(action)),
                                        type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                                        webkit_navigation_action_is_user_gesture(action) != FALSE};
        // With no allow_navigation callback set, every navigation is refused, including the start
        // page.
        if (self->setup_.allow_navigation && self->setup_.allow_navigation(request)) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        // TRUE tells WebKit that the decision has been made here, so its default handler does not
        // run.
        return TRUE;
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, "kestrium");
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        // An automation session asks for a view to drive. It is handed the existing one, so tests
        // act on the app's real window and not on a second one.
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                             return static_cast<WebKitGtkWebview*>(self)->view_;
                         }),
                         self_ptr);
    }

    // Must stay declared before origin_: members are initialised in declaration order, and origin_
    // is built from setup_.
    WebviewSetup setup_;
    MainQueue& main_queue_;
    std::string origin_;
    WebKitWebContext* context_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkWindow* window_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<Webview>> create_webview(WebviewSetup setup, MainQueue& main_queue) {
    auto webview = std::make_unique<WebKitGtkWebview>(std::move(setup), main_queue);
    // Building is separate from construction so that it can report failure through Result. On
    // failure the unique_ptr destroys the half-built object, which also clears the waker.
    auto built = webview->build();
    if (!built) return built.failure();
    return std::unique_ptr<Webview>(std::move(webview));
}

}  // namespace kestrium::platform
