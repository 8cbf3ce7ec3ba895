/*
 * Sorts each navigation the window is asked for into load, refuse or open outside; run_kestrium's
 * allow_navigation callback acts on the verdict.
 */
#include "app/navigation_rule.h"

namespace kestrium {

NavigationVerdict judge_navigation(const platform::NavigationRequest& request, std::string_view start_url) {
    using platform::NavigationCause;
    const bool followed = request.cause == NavigationCause::link || request.cause == NavigationCause::form;
    if (request.url == start_url && !followed && !request.new_window) return NavigationVerdict::load;
    const std::string_view url = request.url;
    const bool web_address = url.starts_with("https://") || url.starts_with("http://");
    // A script that goes to a web address without a click falls through to refuse.
    if (web_address && request.cause == NavigationCause::link && request.user_gesture) {
        return NavigationVerdict::open_outside;
    }
    return NavigationVerdict::refuse;
}

}  // namespace kestrium
