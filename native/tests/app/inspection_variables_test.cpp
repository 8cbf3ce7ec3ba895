#include <gtest/gtest.h>

#include <cstdlib>

#include "app/inspection_variables.h"

namespace kestrium {
namespace {

TEST(PageOpeningVariables, AreTheInspectorInjectionAndEngineDebuggingOnes) {
    const struct {
        const char* name;
        bool opens;
    } cases[] = {
        {"WEBKIT_INSPECTOR_SERVER", true},
        {"WEBKIT_INSPECTOR_HTTP_SERVER", true},
        {"WEBKIT_INSPECTOR_SOMETHING_NEW", true},
        {"WEBKIT_INJECTED_BUNDLE_PATH", true},
        {"JSC_useDollarVM", true},
        {"JSC_SIGNAL_FOR_GC", true},
        // GTK's own inspector (GTK_DEBUG=interactive, shown on GTK_INSPECTOR_DISPLAY,
        // which may be another X display) edits the web view's settings, and so
        // switches WebKit's inspector on.
        {"GTK_DEBUG", true},
        {"GTK_INSPECTOR_DISPLAY", true},
        // What rendering needs, and look-alikes, stay.
        {"WEBKIT_DISABLE_DMABUF_RENDERER", false},
        {"WEBKIT_INSPECTOR", false},
        {"MY_WEBKIT_INSPECTOR_SERVER", false},
        {"GSETTINGS_BACKEND", false},
        {"GTK_THEME", false},
        {"GTK_DEBUGGER", false},
        {"DISPLAY", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(opens_the_page(c.name), c.opens) << c.name;
}

TEST(PageOpeningVariables, AreClearedAndTheRestKept) {
    ::setenv("WEBKIT_INSPECTOR_SERVER", "127.0.0.1:9", 1);
    ::setenv("WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:9", 1);
    ::setenv("WEBKIT_INJECTED_BUNDLE_PATH", "/tmp/evil", 1);
    ::setenv("JSC_useDollarVM", "1", 1);
    ::setenv("GTK_DEBUG", "interactive", 1);
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    clear_page_opening_variables();
    for (const char* name : {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INJECTED_BUNDLE_PATH",
                             "JSC_useDollarVM", "GTK_DEBUG"}) {
        EXPECT_EQ(std::getenv(name), nullptr) << name;
    }
    ASSERT_NE(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), nullptr);
    ::unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
}

}  // namespace
}  // namespace kestrium
