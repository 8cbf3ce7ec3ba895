/*
 * Checks how exported files are named, saved, opened and shown. write_export takes a name and
 * base64 bytes, asks the prepared dialog for a place and answers with a file URL; open_export and
 * reveal_export take that URL back. The host remembers the URLs it gave out, so a file has to be
 * saved before it can be opened, and through the same host. The fixture records dialog requests
 * and opener calls, which shows what happened and also what did not.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "foundation/base64.h"
#include "platform/file_url.h"
#include "stores/exports.h"
#include "support/host_fixture.h"

namespace kestrium {
namespace {

// Each unwanted character becomes one hyphen, counted by character and not by byte: the curly
// apostrophe has three bytes in UTF-8 and the emoji four, yet each gives a single "-". Letters and
// digits of other scripts stay, spaces at the ends go, and a name with nothing left becomes
// "Kestrium answer".
TEST(Exports, CleansSuggestedNames) {
    const struct {
        const char* name;
        const char* cleaned;
    } cases[] = {
        {"Redline/v2: final?.docx", "Redline-v2- final-.docx"},
        {"   ", "Kestrium answer"},
        {"", "Kestrium answer"},
        {"..\\..\\etc\\passwd", "..-..-etc-passwd"},
        {"Contrat d\u2019\u00e9t\u00e9 \u2014 r\u00e9vis\u00e9 (2).pdf",
         "Contrat d-\u00e9t\u00e9 \u2014 r\u00e9vis\u00e9 (2).pdf"},
        {"\u5951\u7d04\u66f8 \u0662\u0660\u0662\u0664.docx", "\u5951\u7d04\u66f8 \u0662\u0660\u0662\u0664.docx"},
        {"a\tb\nc\"d'e<f>g|h*i", "a-b-c-d-e-f-g-h-i"},
        {"  padded name.ics  ", "padded name.ics"},
        {"\U0001F600 smile", "- smile"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_export_name(c.name), c.cleaned) << c.name;
}

// The last ending decides, in either case: "e.docx.bak" gets no filter, nor does "docx", which has
// no dot.
TEST(Exports, ChoosesOneFilterByTheEnding) {
    const struct {
        const char* name;
        const char* label;  // empty: no filter
    } cases[] = {
        {"a.docx", "Word Document (.docx)"},
        {"A.DOCX", "Word Document (.docx)"},
        {"b.pdf", "PDF Document (.pdf)"},
        {"B.PDF", "PDF Document (.pdf)"},
        {"c.ics", "Calendar Event (.ics)"},
        {"d.txt", ""},
        {"docx", ""},
        {"e.docx.bak", ""},
    };
    for (const auto& c : cases) {
        const auto filters = export_filters(c.name);
        if (*c.label == '\0') {
            EXPECT_TRUE(filters.empty()) << c.name;
        } else {
            // Must stop the test when it fails, as the next line reads the first element.
            ASSERT_EQ(filters.size(), 1u) << c.name;
            EXPECT_EQ(filters[0].name, c.label) << c.name;
        }
    }
}

// Reads the raw bytes, white space included. A file that can't be opened gives an empty string.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Exports, SavesWhereTheUserChoseAndAnswersWithItsUrl) {
    testing::HostFixture host;
    // The space, the "#" and the accented letter all need escaping in a URL, which the checks
    // below rely on.
    const auto target = host.temp.path() / "saved files" / "Redline #1 \u00e9.docx";
    std::filesystem::create_directories(target.parent_path());
    // Longer than the new content, so a file that was overwritten without being cut short would
    // show a leftover tail.
    std::ofstream(target) << "an older file the user chose to replace";
    host.dialogs->save_answer = target;

    const auto url = host.call("write_export",
                               {{"name", "Redline/v2: final?.docx"}, {"bytesB64", base64::encode("PK\x03\x04 bytes")}});
    ASSERT_TRUE(url.ok()) << url.error();
    ASSERT_EQ(host.dialogs->save_requests.size(), 1u);
    // The dialog is offered the cleaned name, but the file goes to the path the dialog answers.
    EXPECT_EQ(host.dialogs->save_requests[0].suggested_name, "Redline-v2- final-.docx");
    ASSERT_EQ(host.dialogs->save_requests[0].filters.size(), 1u);
    EXPECT_EQ(host.dialogs->save_requests[0].filters[0].name, "Word Document (.docx)");
    EXPECT_EQ(file_text(target), "PK\x03\x04 bytes");

    const std::string text = url.value().get<std::string>();
    // Three slashes: an empty host followed by an absolute path.
    EXPECT_TRUE(text.starts_with("file:///")) << text;
    EXPECT_EQ(text.find(' '), std::string::npos) << text;
    // An unescaped "#" would start a fragment and cut the path short.
    EXPECT_EQ(text.find('#'), std::string::npos) << text;

    // The URL it returned is one open_export and reveal_export accept.
    ASSERT_TRUE(host.call("open_export", {{"url", text}}).ok());
    ASSERT_TRUE(host.call("reveal_export", {{"url", text}}).ok());
    const std::vector<std::pair<std::string, std::string>> expected = {{"open_path", target.string()},
                                                                       {"reveal", target.string()}};
    // The opener gets the plain path, decoded from the URL.
    EXPECT_EQ(host.opener->calls, expected);
}

TEST(Exports, RefusesBadInputBeforeAnyDialog) {
    testing::HostFixture host;
    host.dialogs->save_answer = host.temp.path() / "x.docx";
    EXPECT_EQ(host.call("write_export", {{"name", "a.docx"}, {"bytesB64", "not base64"}}).error(),
              "could not prepare the file");
    // The dialog had an answer ready, so the empty list shows that the bytes are decoded before
    // the user is asked.
    EXPECT_TRUE(host.dialogs->save_requests.empty());

    host.dialogs->save_answer.reset();
    EXPECT_EQ(host.call("write_export", {{"name", "a.docx"}, {"bytesB64", "UEs="}}).error(), "cancelled");
    // A relative path is refused, as is a folder that doesn't exist further down; that folder is
    // not created on the way.
    host.dialogs->save_answer = std::filesystem::path("relative.docx");
    EXPECT_EQ(host.call("write_export", {{"name", "a.docx"}, {"bytesB64", "UEs="}}).error(),
              "could not prepare the file");
    host.dialogs->save_answer = host.temp.path() / "no such folder" / "a.docx";
    EXPECT_EQ(host.call("write_export", {{"name", "a.docx"}, {"bytesB64", "UEs="}}).error(), "could not save the file");
}

// Saves a file through write_export, as the page does, and answers its URL.
std::string save(testing::HostFixture& host, const std::filesystem::path& target) {
    host.dialogs->save_answer = target;
    const auto url = host.call("write_export", {{"name", target.filename().string()}, {"bytesB64", "UEs="}});
    EXPECT_TRUE(url.ok()) << url.error();
    // ASSERT macros can't be used in a function that returns a value, so a failed save is recorded
    // above and answered with an empty URL.
    return url.ok() ? url.value().get<std::string>() : std::string();
}

// Changes the first match. A missing one is recorded as a failure, since the unchanged URL would
// otherwise be tested in place of the intended spelling.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << text << " has no " << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(Exports, OpeningAGoneOrUnopenableFileShowsItsFolder) {
    testing::HostFixture host;
    const auto gone = host.temp.path() / "deleted.docx";
    // Saved first and deleted afterwards, so that the URL is one the host knows.
    const std::string gone_url = save(host, gone);
    std::filesystem::remove(gone);
    ASSERT_TRUE(host.call("open_export", {{"url", gone_url}}).value().is_null());

    const auto present = host.temp.path() / "present.xyz";
    const std::string present_url = save(host, present);
    host.opener->opens_files = false;  // no program for the type
    ASSERT_TRUE(host.call("open_export", {{"url", present_url}}).ok());

    // For the deleted file no opening is tried. For the other one it is tried, fails, and the
    // folder is shown instead.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"reveal", gone.string()}, {"open_path", present.string()}, {"reveal", present.string()}};
    EXPECT_EQ(host.opener->calls, expected);
}

// The page shows answers steered by documents; it may open what this run
// saved and nothing else, however the address is spelled.
TEST(Exports, OpensAndRevealsOnlyWhatThisRunSaved) {
    testing::HostFixture host;
    const auto folder = host.temp.path() / "saved files";
    std::filesystem::create_directories(folder / "sub");
    const auto target = folder / "Redline \u00e9.docx";
    const std::string url = save(host, target);
    // Lies beside the saved file, which shows that neither existing on the disk nor being in the
    // same folder is enough.
    std::ofstream(folder / "other.docx") << "on the disk, never saved by the app";
    std::ofstream(folder / "run.sh") << "#!/bin/sh\n";

    const std::string not_saved = "Kestrium opens only files it saved since it started.";
    const std::string not_a_file = "could not find the file";
    // Two refusals are told apart. An address that isn't accepted as a local file, such as one
    // with another host or a fragment, can't be found. One that is accepted but differs from the
    // URL given out counts as not saved, even if it leads to the same file: "%52" is just an
    // escaped "R", and "sub/../" leads back to the same folder.
    const struct {
        std::string url;
        std::string refusal;  // empty: opens
    } cases[] = {
        {url, ""},
        {replaced(url, "%C3%A9", "%c3%a9"), not_saved},
        {replaced(url, "%20files", " files"), not_saved},
        {replaced(url, "Redline", "%52edline"), not_saved},
        {replaced(url, "/saved%20files/", "/saved%20files/sub/../"), not_saved},
        {replaced(url, "/saved%20files/", "/saved%20files/./"), not_saved},
        {replaced(url, "/saved%20files/", "/saved%20files//"), not_saved},
        {replaced(url, "file:///", "file://localhost/"), not_saved},
        {replaced(url, "file:", "FILE:"), not_saved},
        {url + "#page=2", not_a_file},
        {url + "?x", not_saved},
        {*file_url_from_path(folder / "other.docx"), not_saved},
        {*file_url_from_path(folder / "run.sh"), not_saved},
        {*file_url_from_path(folder), not_saved},
        {"file:///etc/passwd", not_saved},
        {replaced(url, "file:///", "https://example.com/"), not_a_file},
        {replaced(url, "file:///", "file://server/"), not_a_file},
        {"", not_a_file},
    };
    for (const auto& c : cases) {
        for (const char* command : {"open_export", "reveal_export"}) {
            // Cleared for each command, so the checks below see the calls of this one alone.
            host.opener->calls.clear();
            const auto result = host.call(command, {{"url", c.url}});
            if (c.refusal.empty()) {
                EXPECT_TRUE(result.ok()) << command << " " << c.url << ": " << result.error();
                ASSERT_EQ(host.opener->calls.size(), 1u) << command << " " << c.url;
                // Compares the path and not the action, which differs between the two commands.
                EXPECT_EQ(host.opener->calls[0].second, target.string()) << command << " " << c.url;
            } else {
                ASSERT_FALSE(result.ok()) << command << " " << c.url;
                EXPECT_EQ(result.error(), c.refusal) << command << " " << c.url;
                EXPECT_TRUE(host.opener->calls.empty()) << command << " " << c.url;
            }
        }
    }
}

// Another run's files are not this run's: what it saved is known only to it.
TEST(Exports, ASavedFileIsNotOpenableFromAnotherRun) {
    // The lambda ends the first host before the second one starts, so the two don't overlap and
    // the URL is all that passes between them.
    const auto url = [] {
        testing::HostFixture first;
        return save(first, first.temp.path() / "a.docx");
    }();
    testing::HostFixture second;
    EXPECT_EQ(second.call("open_export", {{"url", url}}).error(),
              "Kestrium opens only files it saved since it started.");
}

TEST(Exports, OnlyLocalFileUrlsAreFound) {
    testing::HostFixture host;
    // None of these is taken for a local file URL, so the answer differs from the one for a file
    // that wasn't saved. A plain path without a scheme and a file URL with a relative path belong
    // here too.
    for (const char* url : {"not a url", "https://example.com/a.docx", "file://server/share/a.docx",
                            "file:relative.docx", "", "/tmp/a.docx", "javascript:alert(1)"}) {
        EXPECT_EQ(host.call("open_export", {{"url", url}}).error(), "could not find the file") << url;
        EXPECT_EQ(host.call("reveal_export", {{"url", url}}).error(), "could not find the file") << url;
    }
    // Neither command may reach the opener, not even to show a folder as it does for a deleted
    // file.
    EXPECT_TRUE(host.opener->calls.empty());
}

}  // namespace
}  // namespace kestrium
