#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#ifndef KESTRIUM_ENGINE_ONLY
#include "app/bridge_glue.h"
#endif
#include "docx/reader.h"
#include "docx/zip_package.h"
#include "foundation/base64.h"
#include "support/corpus.h"
#include "support/docx_fixture.h"
#ifndef KESTRIUM_ENGINE_ONLY
#include "support/host_fixture.h"
#endif

namespace kestrium {
namespace {

using testing::docx_with_body;

// The result as the tool writes it: JSON text, straight to its output, the
// document part inflated and read piece_bytes at a time.
std::string written_text(std::string_view package, std::size_t piece_bytes = docx::kPartPieceBytes) {
    // Collects the chunks in the order they arrive. It can already hold part of a result when the
    // reader fails.
    std::string text;
    const auto written = docx::write_docx_json(
        package, [&](std::string_view chunk) { text += chunk; }, piece_bytes);
    // On success the writer returns a byte count, which must match what the callback received.
    // After a failure there is no count to compare.
    EXPECT_TRUE(!written.ok() || *written == text.size());
    // Any partial text is dropped on failure. The prefix keeps an error from being mistaken for
    // JSON and lets callers compare failures as plain strings.
    return written.ok() ? text : "failed: " + written.error();
}

// Reads a package both ways; the text must be what the tree dumps to, also
// when the part arrives a byte or a few at a time, cut inside every token.
json read(std::string_view body, std::optional<std::string> comments = std::nullopt) {
    // One package serves both forms, so a difference between them cannot come from the fixture.
    const std::string package = docx_with_body(body, std::move(comments));
    auto parsed = docx::read_docx(package);
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error());
    if (!parsed.ok()) return json();
    // The settings have to match what the streaming writer produces: compact output, non-ASCII
    // characters left as they are, and invalid UTF-8 replaced instead of throwing an exception.
    const std::string dumped = parsed->dump(-1, ' ', false, json::error_handler_t::replace);
    EXPECT_EQ(written_text(package), dumped);
    for (std::size_t piece : {1, 2, 3, 5}) EXPECT_EQ(written_text(package, piece), dumped) << piece << "-byte pieces";
    return parsed.value();
}

json paragraph(const char* id, const char* text, std::optional<const char*> style = std::nullopt) {
    json out;
    out["id"] = id;
    out["text"] = text;
    out["style"] = style ? json(*style) : json(nullptr);
    out["number"] = nullptr;  // these packages have no numbering part
    return out;
}

// The expected entry for a paragraph whose two texts differ. Wholly inserted text has an empty
// before, and wholly deleted text an empty after.
json change(const char* id, const char* before, const char* after) {
    json out;
    out["id"] = id;
    out["before"] = before;
    out["after"] = after;
    return out;
}

// Each paragraph has two texts: the current one, with insertions and without deletions, and the
// original one, the other way round. It is listed as changed only if the two differ after
// trimming. With "Same" followed by a deleted space, the original "Same " trims to "Same", so
// nothing is listed. Text both inserted and deleted belongs to neither.
TEST(DocxReader, ReadsParagraphsAndTheirTrackedChanges) {
    const struct {
        const char* name;
        const char* body;
        // An array with one entry per paragraph, in numbering order. Paragraphs inside a text box
        // are numbered after the one that contains them: the host is p3 with the text "host end",
        // and the two in its box are p4 and p5.
        json paragraphs;
        // Deleted text leaves its surroundings alone, so removing "deleted" from "This is a
        // deleted word." leaves two spaces behind. Inner spaces are kept as they are; only the
        // ends are trimmed.
        json changed;
    } cases[] = {
        {"inserted-only paragraph",
         R"(<w:p><w:ins w:id="1" w:author="A"><w:r><w:t>new</w:t></w:r></w:ins></w:p>)",
         {paragraph("p1", "new")},
         {change("p1", "", "new")}},
        {"wholly deleted paragraph",
         R"(<w:p><w:del w:id="1" w:author="A"><w:r><w:delText>gone</w:delText></w:r></w:del></w:p>)",
         {paragraph("p1", "")},
         {change("p1", "gone", "")}},
        {"a deleted trailing space changes nothing once trimmed",
         R"(<w:p><w:r><w:t>Same</w:t></w:r><w:del w:id="1" w:author="A"><w:r><w:delText xml:space="preserve"> </w:delText></w:r></w:del></w:p>)",
         {paragraph("p1", "Same")},
         json::array()},
        {"replaced word, runs joined directly, inner spaces kept",
         R"(<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t xml:space="preserve">Pay  </w:t></w:r><w:del w:author="A"><w:r><w:delText>ten</w:delText></w:r></w:del><w:ins w:author="A"><w:r><w:t>five</w:t></w:r></w:ins><w:r><w:tab/><w:t>days</w:t></w:r></w:p>)",
         {paragraph("p1", "Pay  five days", "Heading1")},
         {change("p1", "Pay  ten days", "Pay  five days")}},
        {"tabs and breaks in runs read as spaces; tab stops and deleted or moved marks do not",
         R"(<w:p><w:pPr><w:tabs><w:tab w:val="left" w:pos="720"/></w:tabs></w:pPr><w:r><w:t>3.1</w:t><w:tab/><w:t>Term</w:t><w:br/><w:t>ends</w:t><w:cr/><w:t>here</w:t></w:r>)"
         R"(<w:del w:id="1" w:author="A"><w:r><w:tab/></w:r></w:del><w:ins w:id="2" w:author="A"><w:r><w:tab/><w:t>now</w:t></w:r></w:ins></w:p>)",
         {paragraph("p1", "3.1 Term ends here now")},
         {change("p1", "3.1 Term ends here", "3.1 Term ends here now")}},
        {"deleted words some writers put in w:t rather than w:delText are deleted all the same",
         R"(<w:p><w:r><w:t xml:space="preserve">This is a </w:t></w:r><w:del w:author="A"><w:r><w:t>deleted</w:t></w:r></w:del><w:r><w:t xml:space="preserve"> word.</w:t></w:r></w:p>)",
         {paragraph("p1", "This is a  word.")},
         {change("p1", "This is a deleted word.", "This is a  word.")}},
        {"moved text: source is original only, destination current only",
         R"(<w:p><w:moveFrom w:author="A"><w:r><w:t>moved</w:t></w:r></w:moveFrom></w:p><w:p><w:moveTo w:author="A"><w:r><w:t>moved</w:t></w:r></w:moveTo></w:p>)",
         {paragraph("p1", ""), paragraph("p2", "moved")},
         {change("p1", "moved", ""), change("p2", "", "moved")}},
        {"text inserted by one reviser and deleted by another is in neither text",
         R"(<w:p><w:r><w:t>a</w:t></w:r><w:ins w:author="A"><w:del w:author="B"><w:r><w:delText>b</w:delText></w:r></w:del></w:ins></w:p>)",
         {paragraph("p1", "a")},
         json::array()},
        {"second round: our insertion deleted by the other side, who put in words of their own",
         R"(<w:p><w:r><w:t xml:space="preserve">a </w:t></w:r><w:ins w:author="Kestrium"><w:del w:author="B"><w:r><w:delText>substantial</w:delText><w:tab/></w:r></w:del></w:ins>)"
         R"(<w:ins w:author="B"><w:r><w:t xml:space="preserve">serious </w:t></w:r></w:ins><w:r><w:t>material breach</w:t></w:r></w:p>)",
         {paragraph("p1", "a serious material breach")},
         {change("p1", "a material breach", "a serious material breach")}},
        {"text box paragraphs number after their host and are not in its text",
         R"(<w:p><w:r><w:t>one</w:t></w:r></w:p><w:p/><w:p><w:r><w:t>host</w:t></w:r><w:r><w:pict><w:txbxContent><w:p><w:r><w:t>box a</w:t></w:r></w:p><w:p><w:pPr><w:pStyle w:val="Box"/></w:pPr><w:r><w:t>box b</w:t></w:r></w:p></w:txbxContent></w:pict></w:r><w:r><w:t> end</w:t></w:r></w:p>)",
         {paragraph("p1", "one"), paragraph("p2", ""), paragraph("p3", "host end"), paragraph("p4", "box a"),
          paragraph("p5", "box b", "Box")},
         json::array()},
        {"text outside paragraphs and outside w:t counts for nothing",
         R"(<w:r><w:t>stray</w:t></w:r><w:p><w:r><w:instrText>PAGE</w:instrText><w:t>1</w:t></w:r></w:p>)",
         {paragraph("p1", "1")},
         json::array()},
        {"entities decode in text, not in style values; bad entities drop their text",
         R"(<w:p><w:pPr><w:pStyle w:val="A&amp;B"/></w:pPr><w:r><w:t>a&amp;b &#x263A;&#65;</w:t><w:t>&bogus;</w:t><w:t>&#0;</w:t></w:r></w:p>)",
         {paragraph("p1",
                    "a&b \u263A"
                    "A",
                    "A&amp;B")},
         json::array()},
        {"a later style replaces an earlier one; one without a value clears it",
         R"(<w:p><w:pStyle w:val="X"/><w:pStyle w:val="Y"/></w:p><w:p><w:pStyle w:val="X"/><w:pStyle/></w:p>)",
         {paragraph("p1", "", "Y"), paragraph("p2", "")},
         json::array()},
        {"quotation marks, backslashes and control characters are escaped in the JSON text",
         R"(<w:p><w:r><w:t>say "hi" \ &#x1;&#9;x&#10;y&#x7F;&#x1F;</w:t></w:r></w:p>)",
         {paragraph("p1", "say \"hi\" \\ \u0001\tx\ny\u007F\u001F")},
         json::array()},
        {"trimming covers every White_Space character, not only ASCII",
         "<w:p><w:r><w:t>\u00A0\u3000\u2028 text\t\u00A0</w:t></w:r></w:p>",
         {paragraph("p1", "text")},
         json::array()},
        {"CDATA and comments are skipped; a foreign prefix is not WordprocessingML",
         R"(<w:p><w:r><w:t><![CDATA[hidden]]><!-- note -->shown</w:t></w:r></w:p><x:p><x:r><x:t>other</x:t></x:r></x:p>)",
         {paragraph("p1", "shown")},
         json::array()},
        {"unbalanced revision ends never push a depth below zero",
         R"(<w:p><w:r><w:t>a</w:t></w:r></w:p>)",
         {paragraph("p1", "a")},
         json::array()},
    };
    for (const auto& c : cases) {
        // Names the case in every failure below, including those raised inside read, which does
        // not know which case it is running.
        SCOPED_TRACE(c.name);
        const json out = read(c.body);
        EXPECT_EQ(out["paragraphs"], c.paragraphs);
        // The count is a separate field in the result, so it is checked against the expected list
        // and not merely assumed to agree with it.
        EXPECT_EQ(out["paragraph_count"], c.paragraphs.size());
        EXPECT_EQ(out["changed"], c.changed);
    }
}

TEST(DocxReader, ResultKeysComeInTheirFixedOrder) {
    const json out = read(R"(<w:p><w:r><w:t>x</w:t></w:r></w:p>)");
    std::vector<std::string> keys;
    for (const auto& [key, value] : out.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"paragraphs", "paragraph_count", "changed", "comments", "authors"}));
    EXPECT_EQ(
        out.dump(),
        R"({"paragraphs":[{"id":"p1","text":"x","style":null,"number":null}],"paragraph_count":1,"changed":[],"comments":[],"authors":[]})");
}

TEST(DocxReader, ReadsCommentsWithTheirAnchors) {
    // The anchors cover three situations: id 3 starts before any paragraph, id 1 starts in p1 and
    // again in p2, and id 2 starts after the text of p2. The first start counts for id 1, and a
    // start outside a paragraph gives no paragraph.
    const char* body =
        R"(<w:commentRangeStart w:id="3"/>)"
        R"(<w:p><w:commentRangeStart w:id="1"/><w:ins w:author="Dana"><w:r><w:t>x</w:t></w:r></w:ins></w:p>)"
        R"(<w:p><w:r><w:t>y</w:t></w:r><w:commentRangeStart w:id="2"/><w:commentRangeStart w:id="1"/></w:p>)";
    // A comment's paragraphs are joined with one space and the result is trimmed, so "One", an
    // empty paragraph and "Two " give "One  Two" with two spaces. Comment 4 is not closed before
    // comment 5 begins, so it is dropped along with its author.
    const std::string comments =
        R"(<w:comment w:id="1" w:author="dana"><w:p><w:r><w:t>First</w:t></w:r></w:p><w:p><w:r><w:t>Second</w:t></w:r></w:p></w:comment>)"
        R"(<w:comment w:id="2" w:author="Dana"><w:p><w:r><w:t>One</w:t></w:r></w:p><w:p></w:p><w:p><w:r><w:t>Two </w:t></w:r></w:p></w:comment>)"
        R"(<w:comment w:id="3" w:author="Lee &amp; Co"><w:p><w:r><w:t>between paragraphs</w:t></w:r></w:p></w:comment>)"
        R"(<w:comment w:id="9"><w:p><w:r><w:t>no anchor, no author</w:t></w:r></w:p></w:comment>)"
        R"(<w:comment w:id="4" w:author="Abandoned"><w:p><w:r><w:t>replaced</w:t></w:r></w:p>)"
        R"(<w:comment w:id="5" w:author="Kept"><w:p><w:r><w:t>after an unfinished one</w:t></w:r></w:p></w:comment>)";
    const json out = read(body, comments);
    // Comments appear in the order of the comments part, not of their anchors. One with no anchor
    // has a null paragraph, and one with no author has an empty name, which is then left out of
    // the list of authors.
    const json expected = json::parse(R"([
        {"paragraph":"p1","author":"dana","text":"First Second"},
        {"paragraph":"p2","author":"Dana","text":"One  Two"},
        {"paragraph":null,"author":"Lee & Co","text":"between paragraphs"},
        {"paragraph":null,"author":"","text":"no anchor, no author"},
        {"paragraph":null,"author":"Kept","text":"after an unfinished one"}])");
    EXPECT_EQ(out["comments"], expected);
    // Document authors first, then new comment authors; case matters.
    EXPECT_EQ(out["authors"], json::parse(R"(["Dana","dana","Lee & Co","Kept"])"));
}

TEST(DocxReader, ADamagedCommentsPartKeepsTheCommentsBeforeTheDamage) {
    // The second comment closes its paragraph while a run is still open, which makes the rest of
    // the part unreadable. The document is still read, with the first comment kept and B missing
    // from the authors too.
    const json out = read(R"(<w:p><w:commentRangeStart w:id="1"/><w:r><w:t>x</w:t></w:r></w:p>)",
                          R"(<w:comment w:id="1" w:author="A"><w:p><w:r><w:t>kept</w:t></w:r></w:p></w:comment>)"
                          R"(<w:comment w:id="2" w:author="B"><w:p><w:r><w:t>lost</w:t></w:p></w:comment>)");
    EXPECT_EQ(out["comments"], json::parse(R"([{"paragraph":"p1","author":"A","text":"kept"}])"));
    EXPECT_EQ(out["authors"], json::parse(R"(["A"])"));
}

// Overwrites the uncompressed size an entry declares, in its local header and
// in the central directory.
std::string with_declared_size(std::string package, std::uint32_t size) {
    // Overwrites four bytes at a fixed distance from every place the signature occurs. It relies
    // on the signature not turning up by chance in the packed data, and on a little-endian
    // machine, since ZIP stores its numbers that way.
    const auto patch = [&](const char* signature, std::size_t offset) {
        for (std::size_t at = package.find(signature); at != std::string::npos; at = package.find(signature, at + 4)) {
            std::memcpy(package.data() + at + offset, &size, 4);
        }
    };
    // The size has to be changed in both places so that the two records agree, whichever one a
    // reader goes by. It lies 22 bytes into a local header and 24 bytes into a central directory
    // entry.
    patch("PK\x03\x04", 22);
    patch("PK\x01\x02", 24);
    return package;
}

// Dereferences the result without checking it, so it is meant for input that can be packed. With a
// single entry, the position of its data in the package is easy to work out.
std::string single_entry_package(const std::string& name, const std::string& bytes) {
    return *docx::write_package({{name, bytes}});
}

TEST(DocxReader, EachFailureHasItsMessage) {
    const std::string valid_xml = std::string("<w:document ") + testing::kWordNamespace + "><w:body/></w:document>";
    std::string corrupt_deflate = single_entry_package("word/document.xml", std::string(5000, 'a') + valid_xml);
    corrupt_deflate[60] ^= 0x55;  // inside the compressed data of the only entry
    const struct {
        const char* name;
        std::string package;
        const char* message;
    } cases[] = {
        {"not a zip", "just some text", "this is not a valid .docx file"},
        {"an empty file", "", "this is not a valid .docx file"},
        {"no document part", single_entry_package("word/other.xml", valid_xml), "this .docx has no document body"},
        {"not UTF-8", single_entry_package("word/document.xml", "<w:document>\xff\xfe</w:document>"),
         "could not read the document body"},
        {"cut UTF-8 at the end", single_entry_package("word/document.xml", "<w:document>\xe2\x80"),
         "could not read the document body"},
        {"not UTF-8 after malformed markup",
         single_entry_package("word/document.xml",
                              "<w:document><w:body></w:document>" + std::string(200, ' ') + "caf\xe9"),
         "could not read the document body"},
        {"corrupt compressed data", corrupt_deflate, "could not read the document body"},
        {"mismatched end tag", single_entry_package("word/document.xml", "<w:document><w:body></w:document>"),
         "the document body is malformed"},
        {"unterminated tag", single_entry_package("word/document.xml", "<w:document><w:p"),
         "the document body is malformed"},
        {"unquoted attribute", single_entry_package("word/document.xml", "<w:document a=1></w:document>"),
         "the document body is malformed"},
        {"declares more than the bound",
         with_declared_size(single_entry_package("word/document.xml", valid_xml), 0xF0000000u),
         "The document body is too large to read (over 512 MB unpacked)."},
        {"inflates past what it declares",
         with_declared_size(single_entry_package("word/document.xml", std::string(100000, ' ') + valid_xml), 100),
         "could not read the document body"},
    };
    for (const auto& c : cases) {
        const auto parsed = docx::read_docx(c.package);
        ASSERT_FALSE(parsed.ok()) << c.name;
        EXPECT_EQ(parsed.error(), c.message) << c.name;
        // The same failure whichever piece of the part shows it first.
        for (std::size_t piece : {1, 4})
            EXPECT_EQ(written_text(c.package, piece), "failed: " + parsed.error()) << c.name;
    }
}

// Through the bridge: the host is not in an engine-only build.
#ifndef KESTRIUM_ENGINE_ONLY
TEST(ParseDocx, ChecksBase64AndTheSizeLimitBeforeUnpacking) {
    testing::HostFixture host;
    const auto call = [&](const std::string& b64) { return host.call("parse_docx", {{"bytesB64", b64}}); };
    EXPECT_EQ(call("not base64").error(), "could not read that file");
    EXPECT_EQ(call(base64::encode(docx_with_body("")) + "\n").error(), "could not read that file");
    // Exactly 25 MiB is unpacked (and is no ZIP); one byte more is refused first.
    EXPECT_EQ(call(base64::encode(std::string(26'214'400, 'x'))).error(), "this is not a valid .docx file");
    EXPECT_EQ(call(base64::encode(std::string(26'214'401, 'x'))).error(), "That file is larger than 25 MB.");
    const auto ok = call(base64::encode(docx_with_body(R"(<w:p><w:r><w:t>Hello</w:t></w:r></w:p>)")));
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok.value()["paragraphs"][0]["text"], "Hello");
}

// The result goes into the reply as JSON text written by the reader; the page
// must get the very bytes a dumped tree gave, hostile text included.
TEST(ParseDocx, RepliesWithTheBytesOfTheDumpedTree) {
    testing::HostFixture host;
    const std::string package = docx_with_body(
        "<w:p><w:r><w:t>\"quoted\" &lt;/script&gt; back\\slash &#x1;&#x1F; tab\tline\n"
        "\xE2\x80\xA8 caf\xC3\xA9 \xF0\x9F\x93\x9C</w:t></w:r></w:p>",
        R"(<w:comments><w:comment w:id="0" w:author="A &amp; &quot;B&quot;"><w:p><w:r><w:t>x</w:t></w:r></w:p></w:comment></w:comments>)");
    std::optional<Result<Answer>> reply;
    host.dispatcher->dispatch("parse_docx", {{"bytesB64", base64::encode(package)}},
                              [&](Result<Answer> outcome) { reply = std::move(outcome); });
    ASSERT_TRUE(host.main_thread.run_until([&] { return reply.has_value(); }));
    ASSERT_TRUE(reply->ok()) << reply->error();
    EXPECT_TRUE(reply->value().is_raw());
    const auto tree = docx::read_docx(package);
    ASSERT_TRUE(tree.ok());
    EXPECT_EQ(reply_script(7, *reply), reply_script(7, Answer(*tree)));
}

#endif

// Runs both forms of the reader over real documents, whose markup is more varied than the
// fixtures. Beyond agreement between the forms, it checks little about the content, since no
// expected texts are stored for the corpus.
TEST(DocxReader, ReadsEveryCorpusDocument) {
    const auto documents = testing::corpus_documents();
    if (documents.empty()) GTEST_SKIP() << "no corpus at " << KESTRIUM_CORPUS;
    int read_ok = 0;
    int tracked_with_changes = 0;
    for (const auto& path : documents) {
        const std::string package = testing::read_file(path);
        const auto parsed = docx::read_docx(package);
        if (!parsed.ok()) {  // a message, never a crash
            // A refused document is acceptable as long as the streaming form gives the same
            // message.
            EXPECT_EQ(written_text(package), "failed: " + parsed.error()) << path;
            continue;
        }
        ++read_ok;
        const std::string dumped = parsed->dump(-1, ' ', false, json::error_handler_t::replace);
        EXPECT_EQ(written_text(package), dumped) << path;
        // A second pass with small pieces makes the cuts fall at many different places in real
        // markup, which the default size would seldom do.
        EXPECT_EQ(written_text(package, 61), dumped) << path << " in 61-byte pieces";
        const json& out = parsed.value();
        EXPECT_EQ(out["paragraph_count"], out["paragraphs"].size()) << path;
        // Goes by a marker in the file name, so documents with tracked changes are counted only if
        // they are named that way.
        const bool tracked = path.filename().string().find(".tracked") != std::string::npos;
        // Such a document counts when the reader found both a changed paragraph and an author in
        // it.
        if (tracked && !out["changed"].empty() && !out["authors"].empty()) ++tracked_with_changes;
    }
    // Minimum totals, at least 51 readable documents and 15 with tracked changes, so that a reader
    // that refused nearly everything could not pass.
    EXPECT_GT(read_ok, 50);
    EXPECT_GE(tracked_with_changes, 15);
}

}  // namespace
}  // namespace kestrium
