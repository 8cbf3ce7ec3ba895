#include "window/window_title.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrium {
namespace {

TEST(WindowTitle, NamesTheDocumentBeforeTheProgram) {
    struct Case {
        const char* name;
        std::string subject;
        std::string title;
    };
    const std::string long_name(130, 'a');
    const Case cases[] = {
        {"a document", "02_nda_one_way.docx", "02_nda_one_way.docx \u2014 Kestrium"},
        {"nothing open", "", "Kestrium"},
        {"only blanks", " \t\n ", "Kestrium"},
        {"blanks folded", "  Master   Services\tAgreement  ", "Master Services Agreement \u2014 Kestrium"},
        {"a non-Latin name", "合同.docx", "合同.docx \u2014 Kestrium"},
        // "\u202Excod.exe" would show as "exe.docx" reversed: the override goes.
        {"direction override", "invoice\u202Excod.exe", "invoice xcod.exe \u2014 Kestrium"},
        {"controls and a line break", "a\x07\x1b[31mb\u2028c", "a [31mb c \u2014 Kestrium"},
        {"ill-formed bytes",
         "a\xff"
         "b",
         "a\uFFFDb \u2014 Kestrium"},
        {"a long name is cut, the program's name kept", long_name, std::string(119, 'a') + "\u2026 \u2014 Kestrium"},
        {"no blank before the cut", std::string(118, 'a') + " bcd", std::string(118, 'a') + "\u2026 \u2014 Kestrium"},
    };
    for (const auto& c : cases) EXPECT_EQ(window_title_for(c.subject), c.title) << c.name;
}

TEST(WindowTitle, TheCommandShowsTheTitleOnceTheWindowExists) {
    WindowTitle before;
    EXPECT_TRUE(set_window_title("a.docx", before));  // no window yet: nothing to do, no failure

    std::string shown;
    WindowTitle window{[&shown](const std::string& title) { shown = title; }};
    EXPECT_TRUE(set_window_title("a.docx", window));
    EXPECT_EQ(shown, "a.docx \u2014 Kestrium");
    EXPECT_TRUE(set_window_title("", window));
    EXPECT_EQ(shown, "Kestrium");
}

}  // namespace
}  // namespace kestrium
