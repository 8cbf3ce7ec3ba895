/*
 * Tests the rule that decides what happens to a navigation: load it, refuse it or open it outside
 * the app. One table pairs a URL, its cause, the new-window flag and the user gesture with the
 * expected verdict, and a single loop feeds each row to judge_navigation. The start page is passed
 * in as an argument, so the rule is tested against the constant below.
 */
#include <gtest/gtest.h>

#include "app/navigation_rule.h"

namespace kestrium {
namespace {

using platform::NavigationCause;

// The rows compare against this whole address: the same page with a fragment, a query or only "/"
// as its path is refused.
constexpr const char* kStart = "kestrium://localhost/index.html";

TEST(NavigationRule, LoadsOnlyTheStartPageAndSendsClickedWebAddressesOut) {
    using enum NavigationCause;
    // Short names keep each row on one line; the causes come unqualified from the using enum
    // above.
    constexpr auto load = NavigationVerdict::load;
    constexpr auto refuse = NavigationVerdict::refuse;
    constexpr auto outside = NavigationVerdict::open_outside;
    // For a web address to go outside, the rows require both the link cause and a user gesture;
    // changing either one turns the verdict into refuse. The new-window flag makes no difference
    // there, but it does stop the start page from loading.
    const struct {
        const char* url;
        NavigationCause cause;
        bool new_window;
        bool user_gesture;
        NavigationVerdict verdict;
    } cases[] = {
        // The app and the engine load the page: at start, on a reload.
        {kStart, other, false, false, load},
        {kStart, reload, false, false, load},
        {kStart, back_forward, false, false, load},
        // A link or form never replaces the page, even with the page itself.
        {kStart, link, false, true, refuse},
        {kStart, form, false, true, refuse},
        {kStart, other, true, true, refuse},
        {"kestrium://localhost/", other, false, false, refuse},
        {"kestrium://localhost/index.html#top", link, false, true, refuse},
        {"kestrium://localhost/index.html?reset=1", other, false, false, refuse},
        {"kestrium://localhost/Schedule%20A.html", link, false, true, refuse},
        {"kestrium://localhost/assets/index.js", other, false, false, refuse},
        {"kestrium://localhost.example/index.html", other, false, false, refuse},
        {"kestrium://localhost/index.html/../missing", other, false, false, refuse},
        // Web addresses the user clicked go to the browser, in a tab or not.
        {"https://example.com/terms", link, false, true, outside},
        {"https://example.com/terms", link, true, true, outside},
        {"http://127.0.0.1:9/x", link, false, true, outside},
        {"https://example.com/terms", link, false, false, refuse},
        {"https://example.com/terms", other, false, true, refuse},
        {"https://example.com/steal", form, false, true, refuse},
        {"https://example.com/terms", other, true, false, refuse},
        // Nothing else, clicked or not.
        {"mailto:counsel@example.com", link, false, true, refuse},
        {"file:///etc/passwd", link, false, true, refuse},
        {"data:text/html,hello", link, false, true, refuse},
        {"about:blank", other, false, false, refuse},
        {"", other, false, false, refuse},
    };
    for (const auto& c : cases) {
        const platform::NavigationRequest request{c.url, c.cause, c.new_window, c.user_gesture};
        // The cause is cast because a scoped enum has no stream output of its own.
        EXPECT_EQ(judge_navigation(request, kStart), c.verdict)
            << c.url << " cause " << static_cast<int>(c.cause) << " new window " << c.new_window << " gesture "
            << c.user_gesture;
    }
}

}  // namespace
}  // namespace kestrium
