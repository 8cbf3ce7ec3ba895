#include <gtest/gtest.h>

#include "docx/reader.h"
#include "docx/redline_writer.h"
#include "docx/zip_package.h"
#include "foundation/base64.h"
#ifndef KESTRIUM_ENGINE_ONLY
#include "support/host_fixture.h"
#endif

namespace kestrium::docx {
namespace {

// Sent with every request and repeated in the expected markup, so no result depends on the clock.
constexpr const char* kDate = "2026-12-15T09:30:00Z";

// When the package cannot be opened, every field except possibly package stays empty. When there
// is no comment markup, only comments does.
struct Written {
    std::vector<std::string> entry_names;
    std::string document_body;  // inside w:body, without the section properties
    std::string comments;       // inside w:comments
    std::string package;
};

// Uses EXPECT rather than ASSERT because ASSERT needs a function that returns void. A failed write
// therefore carries on with an empty package, fails to open, and returns a mostly empty Written
// that the caller can still compare.
Written write(std::vector<std::string> original, std::vector<std::string> revised,
              std::vector<std::optional<std::string>> comments = {}) {
    auto package = write_redline({std::move(original), std::move(revised), std::move(comments), kDate});
    EXPECT_TRUE(package.ok());
    Written out;
    out.package = package.ok() ? *package : std::string();
    auto zip = ZipPackage::open(out.package);
    if (!zip) return out;
    // Names are probed in this order and collected in it, whatever their order in the archive, so
    // the result can be compared directly with kThreeEntries or kFiveEntries.
    for (const char* name : {"[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/comments.xml",
                             "word/_rels/document.xml.rels"}) {
        if (zip->has(name)) out.entry_names.push_back(name);
    }
    const std::string document = zip->read("word/document.xml", 1 << 26).bytes;
    const std::string body_open = "<w:body>";
    const std::string section = "<w:sectPr>";
    const auto begin = document.find(body_open) + body_open.size();
    // The section properties close the body, so cutting at their opening tag leaves just the
    // paragraphs.
    out.document_body = document.substr(begin, document.find(section) - begin);
    const std::string comments_part = zip->read("word/comments.xml", 1 << 26).bytes;
    if (!comments_part.empty()) {
        // The search for '>' starts at the root tag, not at the beginning, to pass over the '>'
        // that ends the XML declaration. It also skips whatever attributes the root tag carries.
        const auto start = comments_part.find('>', comments_part.find("<w:comments")) + 1;
        out.comments = comments_part.substr(start, comments_part.rfind("</w:comments>") - start);
    }
    return out;
}

// The text goes in as it is, so callers pass it already escaped, such as "&lt;" for "<". The space
// attribute matters because pieces like "one " begin or end with a blank that XML readers may
// otherwise drop.
std::string run(const std::string& text) { return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>"; }
// Deleted text sits in w:delText, not w:t. The id is drawn from one sequence shared with ins: a
// replaced word is del(1, ...) followed by ins(2, ...).
std::string del(int id, const std::string& text) {
    return "<w:del w:id=\"" + std::to_string(id) + "\" w:author=\"Kestrium\" w:date=\"" + kDate +
           "\"><w:r><w:delText xml:space=\"preserve\">" + text + "</w:delText></w:r></w:del>";
}
std::string ins(int id, const std::string& text) {
    return "<w:ins w:id=\"" + std::to_string(id) + "\" w:author=\"Kestrium\" w:date=\"" + kDate +
           "\"><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:ins>";
}

// Without comments the package has three parts. The comments part and the relationship part that
// points to it come and go together.
const std::vector<std::string> kThreeEntries = {"[Content_Types].xml", "_rels/.rels", "word/document.xml"};
const std::vector<std::string> kFiveEntries = {"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                                               "word/comments.xml", "word/_rels/document.xml.rels"};

TEST(RedlineWriter, WritesTheExactFragments) {
    const struct {
        const char* name;
        std::vector<std::string> original, revised;
        std::vector<std::optional<std::string>> comments;
        std::string body;
    } cases[] = {
        {"no changes, no comments",
         {"First.", "", "Third."},
         {"First.", "", "Third."},
         {},
         "<w:p>" + run("First.") + "</w:p><w:p></w:p><w:p>" + run("Third.") + "</w:p>"},
        {"second of three words",
         {"one two three"},
         {"one 2 three"},
         {},
         "<w:p>" + run("one ") + del(1, "two") + ins(2, "2") + run(" three") + "</w:p>"},
        {"spacing only",
         {"one two"},
         {"one  two"},
         {},
         "<w:p>" + run("one") + del(1, " ") + ins(2, "  ") + run("two") + "</w:p>"},
        {"longer revised list and shorter original",
         {"kept", "gone"},
         {"kept", "", "added"},
         {},
         "<w:p>" + run("kept") + "</w:p><w:p>" + del(1, "gone") + "</w:p><w:p>" + ins(2, "added") + "</w:p>"},
        {"escaping, line feeds kept",
         {"a < b & \"c\""},
         {"a < b & 'c'\nd"},
         {},
         "<w:p>" + run("a &lt; b &amp; ") + del(1, "&quot;") + ins(2, "&apos;") + run("c") + del(3, "&quot;") +
             ins(4, "&apos;\nd") + "</w:p>"},
        {"characters Word refuses are dropped",
         {"bell\x07 here"},
         {"bell\x07 there\x01"},
         {},
         "<w:p>" + run("bell ") + del(1, "here") + ins(2, "there") + "</w:p>"},
    };
    for (const auto& c : cases) {
        const auto out = write(c.original, c.revised, c.comments);
        EXPECT_EQ(out.document_body, c.body) << c.name;
        EXPECT_EQ(out.entry_names, kThreeEntries) << c.name;
    }
}

// Comment ids count separately from revision ids: the second paragraph holds both comment 1 and
// deletion 1. A comment on an empty paragraph or made up of spaces is dropped without using an id,
// so the fifth paragraph gets comment 2, not 4.
TEST(RedlineWriter, WritesCommentsWithTheirOwnIds) {
    const auto out =
        write({"p1", "p2 old", "", "p4", "p5", "p6"}, {"p1", "p2 new", "", "p4", "p5", "p6"},
              {std::nullopt, "First & only", "dropped on an empty paragraph", "   ", "  leading", std::nullopt});
    // The range opens before the first piece and closes after the last, deletion and insertion
    // included. The reference follows in a run of its own.
    const std::string p2 = "<w:p><w:commentRangeStart w:id=\"1\"/>" + run("p2 ") + del(1, "old") + ins(2, "new") +
                           "<w:commentRangeEnd w:id=\"1\"/><w:r><w:commentReference w:id=\"1\"/></w:r></w:p>";
    const std::string p5 = "<w:p><w:commentRangeStart w:id=\"2\"/>" + run("p5") +
                           "<w:commentRangeEnd w:id=\"2\"/><w:r><w:commentReference w:id=\"2\"/></w:r></w:p>";
    EXPECT_EQ(out.document_body, "<w:p>" + run("p1") + "</w:p>" + p2 + "<w:p></w:p><w:p>" + run("p4") + "</w:p>" + p5 +
                                     "<w:p>" + run("p6") + "</w:p>");
    // Comment text is escaped like body text, and the two leading spaces of "  leading" survive.
    EXPECT_EQ(
        out.comments,
        std::string("<w:comment w:id=\"1\" w:author=\"Kestrium\" w:date=\"") + kDate +
            "\" w:initials=\"KT\"><w:p><w:r><w:t xml:space=\"preserve\">First &amp; only</w:t></w:r></w:p></w:comment>"
            "<w:comment w:id=\"2\" w:author=\"Kestrium\" w:date=\"" +
            kDate +
            "\" w:initials=\"KT\"><w:p><w:r><w:t xml:space=\"preserve\">  leading</w:t></w:r></w:p></w:comment>");
    EXPECT_EQ(out.entry_names, kFiveEntries);
}

TEST(RedlineWriter, WritesThePackagePartsExactly) {
    // One comment is enough to bring in all five parts.
    const auto out = write({"a"}, {"b"}, {"note"});
    auto zip = ZipPackage::open(out.package);
    ASSERT_TRUE(zip);
    const auto part = [&](const char* name) { return zip->read(name, 1 << 20).bytes; };
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    // The default for the xml extension is plain application/xml, so the document and comments
    // parts each need an override to be recognised as Word content.
    EXPECT_EQ(
        part("[Content_Types].xml"),
        declaration +
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/word/document.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
            "<Override PartName=\"/word/comments.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml\"/>"
            "</Types>");
    EXPECT_EQ(part("_rels/.rels"),
              declaration +
                  "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                  "<Relationship Id=\"rId1\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                  "Target=\"word/document.xml\"/>"
                  "</Relationships>");
    // The target is relative to the folder of word/document.xml, hence "comments.xml" without
    // "word/". Relationship ids are local to their part, so rId1 can appear here and in
    // _rels/.rels.
    EXPECT_EQ(part("word/_rels/document.xml.rels"),
              declaration +
                  "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                  "<Relationship Id=\"rId1\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments\" "
                  "Target=\"comments.xml\"/>"
                  "</Relationships>");
    const std::string document = part("word/document.xml");
    EXPECT_TRUE(document.starts_with(
        declaration + "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"));
    // Page sizes are in twentieths of a point: 12240 by 15840 is 8.5 by 11 inches, and 1440 is a
    // one-inch margin.
    EXPECT_TRUE(document.ends_with(
        "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
        "w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>"));
    // The same request always gives the same bytes.
    EXPECT_EQ(write({"a"}, {"b"}, {"note"}).package, out.package);
}

TEST(RedlineWriter, ReadsBackAsTheRevisedTextWithTheOriginalAsBefore) {
    const std::vector<std::string> original = {"The Supplier shall deliver within 30 days.", "Unchanged clause.",
                                               "Fees are payable in advance.", "Gone.",
                                               "\u00c9t\u00e9  \u5951\u7d04 \U0001F600"};
    const std::vector<std::string> revised = {"The Supplier shall deliver within forty-five (45) days of the order.",
                                              "Unchanged clause.",
                                              "Fees are payable monthly in arrears.",
                                              "",
                                              "\u00c9t\u00e9 \u5951\u7d04 \U0001F601",
                                              "New closing paragraph."};
    const auto out = write(original, revised, {"Longer period.", std::nullopt, "Cash flow."});
    const auto parsed = read_docx(out.package);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const json& doc = parsed.value();
    ASSERT_EQ(doc["paragraph_count"], revised.size());
    for (std::size_t i = 0; i < revised.size(); ++i) EXPECT_EQ(doc["paragraphs"][i]["text"], revised[i]) << i;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < revised.size(); ++i) {
        const std::string before = i < original.size() ? original[i] : "";
        if (before == revised[i]) continue;
        ASSERT_LT(changed, doc["changed"].size());
        EXPECT_EQ(doc["changed"][changed]["id"], "p" + std::to_string(i + 1));
        EXPECT_EQ(doc["changed"][changed]["before"], before);
        ++changed;
    }
    EXPECT_EQ(doc["changed"].size(), changed);
    EXPECT_EQ(doc["comments"], json::parse(R"([{"paragraph":"p1","author":"Kestrium","text":"Longer period."},
                                              {"paragraph":"p3","author":"Kestrium","text":"Cash flow."}])"));
    EXPECT_EQ(doc["authors"], json::parse(R"(["Kestrium"])"));
}

// Through the bridge: the host is not in an engine-only build.
#ifndef KESTRIUM_ENGINE_ONLY
TEST(BuildRedline, RefusesAnEmptyDocumentAndAnswersInBase64) {
    testing::HostFixture host;
    const json empty = {
        {"original", json::array()}, {"revised", json::array({"x"})}, {"comments", json::array()}, {"date", kDate}};
    EXPECT_EQ(host.call("build_redline", empty).error(), "That document has no text to redline.");
    const json one = {{"original", {"a"}}, {"revised", {"b"}}, {"comments", {nullptr}}, {"date", kDate}};
    const auto reply = host.call("build_redline", one);
    ASSERT_TRUE(reply.ok()) << reply.error();
    const auto bytes = base64::decode(reply.value().get<std::string>());
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(read_docx(*bytes).ok());
    const json mistyped = {{"original", {"a"}}, {"revised", {"b"}}, {"comments", {3}}, {"date", kDate}};
    EXPECT_NE(host.call("build_redline", mistyped).error().find("comments"), std::string::npos);
}
#endif

}  // namespace
}  // namespace kestrium::docx
