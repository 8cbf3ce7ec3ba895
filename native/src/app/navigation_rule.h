#pragma once

#include <string_view>

#include "platform/webview.h"

namespace kestrium {

enum class NavigationVerdict { load, refuse, open_outside };

// The window shows the app's start page and nothing else. It loads that page
// when the app or the engine asks (the first load, a reload); a link or a
// form, even one to the start page itself, never replaces the page, since
// that would drop the open document, a running request and unsaved choices.
// A web address the user clicked opens in the browser instead; everything
// else (other pages of the app, files, data, new windows) is refused.
NavigationVerdict judge_navigation(const platform::NavigationRequest& request, std::string_view start_url);

}  // namespace kestrium
