#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "docx/inplace_edits.h"
#include "docx/reader.h"
#include "docx/word_diff.h"
#include "docx/zip_package.h"
#include "foundation/base64.h"
#include "foundation/utf8.h"
#include "support/corpus.h"
#include "support/docx_fixture.h"
#ifndef KESTRIUM_ENGINE_ONLY
#include "support/host_fixture.h"
#endif
#include "support/stored_entries.h"

namespace kestrium::docx {
namespace {

using testing::docx_with_body;
using testing::stored_entries;
using testing::StoredEntry;

// A fixed date passed to the writer, so that the expected markup can be spelled out in full and
// does not depend on the clock.
constexpr const char* kDate = "2026-12-15T09:30:00Z";
// The tail of a w:ins or w:del start tag. It begins with a space and ends with the closing
// bracket, so it has to follow the w:id attribute directly, as in deleted and inserted below.
const std::string kBy = std::string(" w:author=\"Kestrium\" w:date=\"") + kDate + "\">";

// Reads one part of a finished package, up to 1 << 26 bytes (64 MiB). A package that does not open
// gives an empty string, so the failure shows up in the caller's comparison.
std::string part_of(const std::string& package, const char* name) {
    auto zip = ZipPackage::open(package);
    return zip ? zip->read(name, 1 << 26).bytes : std::string();
}

// The body of the edited document, without the wrapper the fixture adds.
std::string edited_body(const std::string& package) {
    // The offset 8 is the length of the body start tag, which must therefore carry no attributes.
    // The end tag is searched from the back, so the result runs up to the last one in the part.
    const std::string document = part_of(package, "word/document.xml");
    const auto begin = document.find("<w:body>") + 8;
    return document.substr(begin, document.rfind("</w:body>") - begin);
}

// Comments become the content of the fixture's comments part, while more adds whole entries to the
// package. A test that needs its own comments root or relationships part leaves comments unset and
// passes the part through more.
Result<std::string> edit(std::string_view body, std::vector<EditIn> edits,
                         std::optional<std::string> comments = std::nullopt, std::vector<ZipEntry> more = {}) {
    return write_edits_in_place(docx_with_body(body, std::move(comments), std::move(more)), edits, kDate);
}

// Expected markup for text that stays. The writer puts xml:space="preserve" on the runs it
// rebuilds even where the source had none, and drops run attributes such as w:rsidR. The text goes
// in unescaped, so callers must not pass markup characters.
std::string kept(const std::string& properties, const std::string& text) {
    return "<w:r>" + properties + "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}
// The id is spelled out by each caller because the numbering is part of what is tested: new
// revisions count up from the largest id already in the body, in document order.
std::string deleted(int id, const std::string& properties, const std::string& text) {
    return "<w:del w:id=\"" + std::to_string(id) + "\"" + kBy + "<w:r>" + properties +
           "<w:delText xml:space=\"preserve\">" + text + "</w:delText></w:r></w:del>";
}
// Differs from deleted in the wrapper and in holding its words in w:t. A replaced word is expected
// as the deletion first and the insertion after it, so their ids are consecutive, such as 1 for
// "ten" and 2 for "five".
std::string inserted(int id, const std::string& properties, const std::string& text) {
    return "<w:ins w:id=\"" + std::to_string(id) + "\"" + kBy + "<w:r>" + properties + "<w:t xml:space=\"preserve\">" +
           text + "</w:t></w:r></w:ins>";
}

// Sample run properties. Cases mix runs with and without them to show from which run an inserted
// word takes its formatting.
const std::string kBold = "<w:rPr><w:b/></w:rPr>";

TEST(InPlaceEdits, WritesEachChangeWhereTheWordsChanged) {
    const struct {
        const char* name;
        std::string body;
        std::string text;
        std::string expected;
    } cases[] = {
        {"one word in a run split mid-word by formatting",
         "<w:p><w:pPr><w:pStyle w:val=\"Body\"/></w:pPr><w:r>" + kBold +
             "<w:t>Con</w:t></w:r><w:r w:rsidR=\"00A1\"><w:t>tract term is ten days.</w:t></w:r></w:p>",
         "Contract term is five days.",
         "<w:p><w:pPr><w:pStyle w:val=\"Body\"/></w:pPr>" + kept(kBold, "Con") + kept("", "tract term is ") +
             deleted(1, "", "ten") + inserted(2, "", "five") + kept("", " days.") + "</w:p>"},
        {"the split word itself: deletions keep their runs, the insertion takes the later run's",
         "<w:p><w:r>" + kBold + "<w:t>Con</w:t></w:r><w:r><w:t>tract term</w:t></w:r></w:p>", "Agreement term",
         "<w:p>" + deleted(1, kBold, "Con") + deleted(2, "", "tract") + inserted(3, "", "Agreement") +
             kept("", " term") + "</w:p>"},
        {"identical text: runs split at a tab, which reads as a space, no revision",
         "<w:p><w:r>" + kBold + "<w:t>3.1</w:t><w:tab/><w:t xml:space=\"preserve\">Term</w:t></w:r></w:p>", "3.1 Term",
         "<w:p>" + kept(kBold, "3.1") + "<w:r>" + kBold + "<w:tab/></w:r>" + kept(kBold, "Term") + "</w:p>"},
        {"a tab taken out is a deleted run holding the tab",
         "<w:p><w:r><w:t>3.1</w:t><w:tab/><w:t>Term</w:t></w:r></w:p>", "3.1Term",
         "<w:p>" + deleted(1, "", "3.1") + "<w:del w:id=\"2\"" + kBy + "<w:r><w:tab/></w:r></w:del>" +
             deleted(3, "", "Term") + inserted(4, "", "3.1Term") + "</w:p>"},
        {"words put in beside a line break keep the break",
         "<w:p><w:r><w:t>Signed</w:t><w:br/><w:t>Jane Doe</w:t></w:r></w:p>", "Signed by Jane Doe",
         "<w:p>" + kept("", "Signed") + "<w:r><w:br/></w:r>" + inserted(1, "", "by ") + kept("", "Jane Doe") +
             "</w:p>"},
        {"a tab someone else deleted is no character of the text",
         "<w:p><w:r><w:t>a</w:t></w:r><w:del w:id=\"4\" w:author=\"Other\"><w:r><w:tab/></w:r></w:del><w:r><w:t>b "
         "c</w:t></w:r></w:p>",
         "ab d",
         "<w:p>" + kept("", "a") + "<w:del w:id=\"4\" w:author=\"Other\"><w:r><w:tab/></w:r></w:del>" + kept("", "b ") +
             deleted(5, "", "c") + inserted(6, "", "d") + "</w:p>"},
        {"appended words go after the last run with the last text run's properties",
         "<w:p><w:r>" + kBold +
             "<w:t>Pay now.</w:t></w:r><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:fldChar "
             "w:fldCharType=\"end\"/></w:r></w:p>",
         "Pay now. Or later.",
         "<w:p>" + kept(kBold, "Pay now.") +
             "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>" +
             inserted(1, kBold, " Or later.") + "</w:p>"},
        {"new words inside someone else's insertion close and reopen it",
         "<w:p><w:ins w:id=\"5\" w:author=\"Other\" w:date=\"2020-01-01T00:00:00Z\"><w:r><w:t>alpha "
         "beta</w:t></w:r></w:ins></w:p>",
         "alpha gamma beta",
         "<w:p><w:ins w:id=\"5\" w:author=\"Other\" w:date=\"2020-01-01T00:00:00Z\">" + kept("", "alpha ") +
             "</w:ins>" + inserted(6, "", "gamma ") +
             "<w:ins w:id=\"7\" w:author=\"Other\" w:date=\"2020-01-01T00:00:00Z\">" + kept("", "beta") +
             "</w:ins></w:p>"},
        {"words deleted inside someone else's insertion stay inside it",
         "<w:p><w:ins w:id=\"5\" w:author=\"Other\" w:date=\"2020-01-01T00:00:00Z\"><w:r><w:t>alpha "
         "beta</w:t></w:r></w:ins></w:p>",
         "alpha",
         "<w:p><w:ins w:id=\"5\" w:author=\"Other\" w:date=\"2020-01-01T00:00:00Z\">" + kept("", "alpha") +
             deleted(6, "", " beta") + "</w:ins></w:p>"},
        {"words put in beside text one reviser inserted and another deleted: that text is no character",
         "<w:p><w:r><w:t xml:space=\"preserve\">a </w:t></w:r><w:ins w:id=\"5\" w:author=\"A\"><w:del w:id=\"6\" "
         "w:author=\"B\"><w:r><w:delText>substantial </w:delText></w:r></w:del></w:ins>"
         "<w:r><w:t>material breach</w:t></w:r></w:p>",
         "a material breach of contract",
         "<w:p>" + kept("", "a ") +
             "<w:ins w:id=\"5\" w:author=\"A\"><w:del w:id=\"6\" w:author=\"B\"><w:r><w:delText>substantial "
             "</w:delText></w:r></w:del></w:ins>" +
             kept("", "material breach") + inserted(7, "", " of contract") + "</w:p>"},
        {"text outside a field result may change",
         "<w:p><w:r><w:t xml:space=\"preserve\">See </w:t></w:r><w:r><w:fldChar "
         "w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> REF _Ref1 \\h </w:instrText></w:r>"
         "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>Clause 5</w:t></w:r><w:r><w:fldChar "
         "w:fldCharType=\"end\"/></w:r><w:r><w:t> now.</w:t></w:r></w:p>",
         "See Clause 5 later.",
         "<w:p>" + kept("", "See ") +
             "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> REF _Ref1 \\h </w:instrText></w:r>"
             "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
             kept("", "Clause 5") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>" + kept("", " ") +
             deleted(1, "", "now") + inserted(2, "", "later") + kept("", ".") + "</w:p>"},
        {"a tab between two changed words stays, where a space would merge them",
         "<w:p><w:r><w:t>3.1</w:t><w:tab/><w:t>Term one</w:t></w:r></w:p>", "3.2 Period one",
         "<w:p>" + deleted(1, "", "3.1") + inserted(2, "", "3.2") + "<w:r><w:tab/></w:r>" + deleted(3, "", "Term") +
             inserted(4, "", "Period") + kept("", " one") + "</w:p>"},
        {"a space between two changed words merges them", "<w:p><w:r><w:t>3.1 Term one</w:t></w:r></w:p>",
         "3.2 Period one",
         "<w:p>" + deleted(1, "", "3.1 Term") + inserted(2, "", "3.2 Period") + kept("", " one") + "</w:p>"},
        {"an empty paragraph gets its text as one insertion", "<w:p w:rsidR=\"1\"/>", "  Fresh text  ",
         "<w:p>" + inserted(1, "", "Fresh text") + "</w:p>"},
        {"the paragraph's own leading and trailing spaces stay",
         "<w:p><w:r><w:t xml:space=\"preserve\">  old words </w:t></w:r></w:p>", "new words",
         "<w:p>" + kept("", "  ") + deleted(1, "", "old") + inserted(2, "", "new") + kept("", " words") +
             kept("", " ") + "</w:p>"},
    };
    for (const auto& c : cases) {
        const auto result = edit(c.body, {{"p1", c.text, std::nullopt}});
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
        EXPECT_EQ(edited_body(*result), c.expected) << c.name;
    }
}

// Rejecting a change the other side made is an edit back to the paragraph's
// text before it: afterwards the paragraph reads that way with our changes
// accepted, and still reads that way with every change rejected.
TEST(InPlaceEdits, RejectingAReceivedChangeWritesTheOriginalTextBack) {
    const struct {
        const char* name;
        std::string body;
        // What the reader must report as the text before the other side's change, and also what
        // the paragraph must say once that change has been rejected.
        const char* original;
    } cases[] = {
        {"their insertion",
         "<w:p><w:r><w:t xml:space=\"preserve\">a </w:t></w:r><w:ins w:id=\"1\" w:author=\"B\"><w:r><w:t "
         "xml:space=\"preserve\">serious </w:t></w:r></w:ins>"
         "<w:r><w:t>breach</w:t></w:r></w:p>",
         "a breach"},
        {"their deletion",
         "<w:p><w:r><w:t xml:space=\"preserve\">a </w:t></w:r><w:del w:id=\"1\" w:author=\"B\"><w:r><w:delText "
         "xml:space=\"preserve\">material </w:delText></w:r></w:del>"
         "<w:r><w:t>breach</w:t></w:r></w:p>",
         "a material breach"},
        {"their deletion, its words written in w:t",
         "<w:p><w:r><w:t xml:space=\"preserve\">This is a </w:t></w:r><w:del "
         "w:author=\"B\"><w:r><w:t>deleted</w:t></w:r></w:del>"
         "<w:r><w:t xml:space=\"preserve\"> word.</w:t></w:r></w:p>",
         "This is a deleted word."},
        {"a second round: our insertion deleted by them, their own words inserted",
         "<w:p><w:r><w:t xml:space=\"preserve\">a </w:t></w:r><w:ins w:id=\"1\" w:author=\"Kestrium\"><w:del "
         "w:id=\"2\" w:author=\"B\"><w:r><w:delText>substantial</w:delText></w:r></w:del></w:ins>"
         "<w:ins w:id=\"3\" w:author=\"B\"><w:r><w:t xml:space=\"preserve\">serious "
         "</w:t></w:r></w:ins><w:r><w:t>material breach</w:t></w:r></w:p>",
         "a material breach"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The received document goes through the reader first, so the text sent back is the one
        // the reader offers and not one typed into the test. This ties the two components
        // together: if they split or join text differently, the round trip fails here.
        const json received = read_docx(docx_with_body(c.body)).value();
        // The next lines index element 0, so exactly one changed paragraph is required before
        // going on.
        ASSERT_EQ(received["changed"].size(), 1u);
        EXPECT_EQ(received["changed"][0]["before"], c.original);
        // Asking for the old text makes the writer add revisions of its own beside theirs. With
        // their insertion of "serious ", those words get deleted; with their deletion of "material
        // ", the words are inserted anew.
        const auto result = edit(c.body, {{"p1", received["changed"][0]["before"], std::nullopt}});
        ASSERT_TRUE(result.ok()) << result.error();
        const json answered = read_docx(*result).value();
        EXPECT_EQ(answered["paragraphs"][0]["text"], c.original);
        const json& changed = answered["changed"];
        // The reader lists a paragraph as changed when its texts before and after differ. Here
        // both should be the original, which leaves the list empty. An entry is tolerated as long
        // as its before text is still the original.
        EXPECT_TRUE(changed.empty() || changed[0]["before"] == c.original) << changed.dump();
    }
}

// A refused write returns an error and no package. The messages are compared in full, so a case
// also fails when the right input is refused for the wrong reason.
TEST(InPlaceEdits, RefusesWhatItCannotWriteSafely) {
    // A complex field: the instruction stands between the begin and separate marks, and the
    // displayed result between separate and end. Changing "Clause 5" would mean editing that
    // result, which is refused, while text outside the marks may change, as an earlier case shows.
    const std::string field =
        "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> REF _Ref1 </w:instrText></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>Clause 5</w:t></w:r><w:r><w:fldChar "
        "w:fldCharType=\"end\"/></w:r></w:p>";
    // The one-element form of a field, where the displayed text is a child of w:fldSimple and
    // there are no marks around it. It needs its own case because it is recognised by different
    // markup.
    const std::string simple_field = "<w:p><w:fldSimple w:instr=\" PAGE \"><w:r><w:t>3</w:t></w:r></w:fldSimple></w:p>";
    // Two paragraphs: p1 holds the tracked move and p2 is ordinary text. The cases about bad ids
    // reuse it, so p3 is the first number past the end.
    const std::string move =
        "<w:p><w:moveFrom w:id=\"1\" "
        "w:author=\"A\"><w:r><w:t>moved</w:t></w:r></w:moveFrom></w:p><w:p><w:r><w:t>ok</w:t></w:r></w:p>";
    const struct {
        const char* name;
        std::string body;
        // Order matters where there are two edits. With p1 and then q2 the move in p1 is reported,
        // not the bad id after it. With p2 and then p3 the first edit is fine, yet the whole write
        // fails because of the second.
        std::vector<EditIn> edits;
        const char* message;
    } cases[] = {
        {"changing a cross-reference's displayed text", field, {{"p1", "Clause 7", std::nullopt}}, kInPlaceUnsupported},
        {"changing a simple field's text", simple_field, {{"p1", "4", std::nullopt}}, kInPlaceUnsupported},
        {"a paragraph holding a tracked move", move, {{"p1", "changed", std::nullopt}}, kInPlaceUnsupported},
        {"the move is refused before a bad id after it",
         move,
         {{"p1", "x", std::nullopt}, {"q2", "y", std::nullopt}},
         kInPlaceUnsupported},
        {"number beyond the last paragraph",
         move,
         {{"p2", "ok!", std::nullopt}, {"p3", "x", std::nullopt}},
         "That change points at a paragraph that isn't in the document."},
        {"number zero",
         move,
         {{"p0", "x", std::nullopt}},
         "That change points at a paragraph that isn't in the document."},
        {"no leading p",
         move,
         {{"2", "x", std::nullopt}},
         "That change points at a paragraph that isn't in the document."},
        {"letters after the number",
         move,
         {{"p2a", "x", std::nullopt}},
         "That change points at a paragraph that isn't in the document."},
        {"nothing after the p",
         move,
         {{"p", "x", std::nullopt}},
         "That change points at a paragraph that isn't in the document."},
        {"no edits", move, {}, "Keep at least one change."},
    };
    for (const auto& c : cases) {
        const auto result = edit(c.body, c.edits);
        ASSERT_FALSE(result.ok()) << c.name;
        // The error is compared by content with the C string, including the shared
        // kInPlaceUnsupported constant, which the corpus test below also relies on to tell a
        // refusal from a real failure.
        EXPECT_EQ(result.error(), c.message) << c.name;
    }
}

// The number after the p is parsed, not compared as text, so "p+02" and "p002" both mean the
// second paragraph. When two edits name the same paragraph the later one in the list wins, and the
// text of the earlier one leaves no trace.
TEST(InPlaceEdits, AcceptsSignedAndZeroPaddedIdsAndAppliesTheLaterOfTwoEdits) {
    const auto result = edit("<w:p><w:r><w:t>one</w:t></w:r></w:p><w:p><w:r><w:t>two</w:t></w:r></w:p>",
                             {{"p+02", "first try", std::nullopt}, {"p002", "second try", std::nullopt}});
    ASSERT_TRUE(result.ok()) << result.error();
    const auto parsed = read_docx(*result);
    EXPECT_EQ(parsed.value()["paragraphs"][1]["text"], "second try");
    // The paragraph that no edit names must still read as it did.
    EXPECT_EQ(parsed.value()["paragraphs"][0]["text"], "one");
}

// Comments and revisions draw their ids from one sequence that starts above the largest id found
// in either part. With 41 in the comments part, the comment takes 42 and the inserted words 43,
// although the body itself goes no higher than 7.
TEST(InPlaceEdits, CommentsGetTheNextFreeIdsAndTheirParts) {
    // Largest id in use is 41, in the comments part.
    const std::string body =
        "<w:p><w:r><w:t>alpha</w:t></w:r></w:p><w:p><w:ins w:id=\"7\" "
        "w:author=\"A\"><w:r><w:t>beta</w:t></w:r></w:ins></w:p>";
    const auto with_existing =
        edit(body, {{"p1", "alpha one", "Why one?"}}, R"(<w:comment w:id="41" w:author="B"><w:p/></w:comment>)");
    ASSERT_TRUE(with_existing.ok()) << with_existing.error();
    // Just the first 200 characters are compared. They take in the start of the comment range, the
    // kept text and the inserted words with their ids.
    EXPECT_EQ(edited_body(*with_existing).substr(0, 200),
              ("<w:p><w:commentRangeStart w:id=\"42\"/>" + kept("", "alpha") + inserted(43, "", " one") +
               "<w:commentRangeEnd w:id=\"42\"/><w:r><w:commentReference w:id=\"42\"/></w:r></w:p>")
                  .substr(0, 200));
    // The new comment has to follow the existing one directly, with the old one unchanged, so that
    // other people's comments survive the write.
    const std::string comments = part_of(*with_existing, "word/comments.xml");
    EXPECT_NE(comments.find(
                  R"(<w:comment w:id="41" w:author="B"><w:p/></w:comment><w:comment w:id="42" w:author="Kestrium")"),
              std::string::npos);

    // No comments part: one is created, with a relationship whose id is free
    // and a content-type override.
    const std::string taken_rels =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rIdKT1\" Type=\"t\" Target=\"styles.xml\"/></Relationships>";
    // The supplied relationships part already uses rIdKT1, which forces the writer on to rIdKT2. A
    // repeated relationship id would make the package invalid.
    const auto created =
        edit(body, {{"p2", "beta two", "Note"}}, std::nullopt, {{"word/_rels/document.xml.rels", taken_rels}});
    ASSERT_TRUE(created.ok()) << created.error();
    // The expected string ends with the closing Relationships tag, so the test also checks that
    // the new relationship was placed inside the root, after the existing one.
    const std::string rels = part_of(*created, "word/_rels/document.xml.rels");
    EXPECT_NE(rels.find("<Relationship Id=\"rIdKT2\" "
                        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments\" "
                        "Target=\"comments.xml\"/></Relationships>"),
              std::string::npos)
        << rels;
    // Without this entry the new part would have no declared content type of its own, and Word
    // identifies parts by their declared type.
    EXPECT_NE(part_of(*created, "[Content_Types].xml").find("<Override PartName=\"/word/comments.xml\""),
              std::string::npos);
    const auto parsed = read_docx(*created);
    // Reading the package back shows that the comment is anchored to p2 and not merely stored in
    // its part.
    EXPECT_EQ(parsed.value()["comments"], json::parse(R"([{"paragraph":"p2","author":"Kestrium","text":"Note"}])"));
    // Ids start above the largest in the document (7).
    EXPECT_NE(part_of(*created, "word/comments.xml").find("<w:comment w:id=\"8\""), std::string::npos);
}

// A self-closing root has no end tag to insert before, so the writer has to open it up into a
// start and an end tag before the first comment can go in.
TEST(InPlaceEdits, AnEmptyCommentsRootTakesTheNewComments) {
    std::vector<ZipEntry> more = {
        {"word/comments.xml", std::string("<?xml version=\"1.0\"?><w:comments ") + testing::kWordNamespace + " />"}};
    // The comments part is passed through more, because this test has to control the root element
    // itself, including the space before its slash.
    const auto result =
        edit("<w:p><w:r><w:t>alpha</w:t></w:r></w:p>", {{"p1", "alpha beta", "Added beta"}}, std::nullopt, more);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(read_docx(*result).value()["comments"],
              json::parse(R"([{"paragraph":"p1","author":"Kestrium","text":"Added beta"}])"));
    // A comments part whose root is something else cannot take them.
    more = {{"word/comments.xml", "<?xml version=\"1.0\"?><other/>"}};
    // The body is the same as above, so the refusal comes from the comments part alone. The write
    // fails as a whole and does not quietly drop the comment.
    EXPECT_EQ(edit("<w:p><w:r><w:t>alpha</w:t></w:r></w:p>", {{"p1", "alpha beta", "x"}}, std::nullopt, more).error(),
              "Could not read that Word document.");
}

// A package as another program might write it: stored and deflated entries
// with their own times and attributes.
std::string foreign_package(const std::string& document) {
    zip_error_t error;
    zip_error_init(&error);
    // An empty in-memory buffer that libzip writes the archive into, so the test needs no
    // temporary file.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    // The archive takes over one reference to the buffer and gives it up in zip_close. This extra
    // reference keeps the buffer alive so that it can be read afterwards, and is released at the
    // end of the function.
    zip_source_keep(buffer);
    zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    // The bytes handed to libzip are not copied and are read as late as zip_close, so they must
    // live at least that long. Being highly repetitive and yet stored uncompressed, this entry
    // would change visibly if it were compressed again.
    static const std::string media(20000, '\x89');
    static const std::string header = std::string("<w:hdr ") + testing::kWordNamespace + "><w:p/></w:hdr>";
    static const std::string custom = "<root><item>custom</item></root>";
    // A null pointer stands for the content types, which the loop fills in from types. The order
    // of this list is the order of entries in the archive, and the test below refers to entries by
    // their position.
    const std::vector<std::pair<std::string, const std::string*>> entries = {{"[Content_Types].xml", nullptr},
                                                                             {"word/media/image1.png", &media},
                                                                             {"word/document.xml", &document},
                                                                             {"word/header1.xml", &header},
                                                                             {"customXml/item1.xml", &custom}};
    static const std::string types = testing::kContentTypes;
    for (const auto& [name, bytes] : entries) {
        const std::string& data = bytes ? *bytes : types;
        zip_int64_t index = zip_file_add(zip, name.c_str(), zip_source_buffer(zip, data.data(), data.size(), 0), 0);
        const auto i = static_cast<zip_uint64_t>(index);
        // The methods are mixed on purpose: the image is stored and the rest deflated at level 9,
        // so a writer that applied one method to everything would be noticed.
        zip_set_file_compression(zip, i, name.ends_with(".png") ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
        // Adding the index gives each entry a time of its own. DOS times count in steps of two
        // seconds, so neighbours are two seconds apart, and a mixed-up or replaced time shows.
        zip_file_set_dostime(zip, i, 0x6000 + static_cast<zip_uint16_t>(index), 0x5723, 0);  // 2023-09-03
        // Unix file modes sit in the upper 16 bits of the external attributes, hence the shift.
        // The value marks a regular file with mode 644.
        zip_file_set_external_attributes(zip, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16);
    }
    // Nothing is written until this call, which also frees the archive handle. The buffer can be
    // opened for reading once it has returned.
    zip_close(zip);
    zip_source_open(buffer);
    zip_source_seek(buffer, 0, SEEK_END);
    // The position after seeking to the end is the archive's size, so the string is allocated once
    // and then filled after seeking back to the start.
    std::string out(static_cast<std::size_t>(zip_source_tell(buffer)), '\0');
    zip_source_seek(buffer, 0, SEEK_SET);
    zip_source_read(buffer, out.data(), out.size());
    zip_source_close(buffer);
    zip_source_free(buffer);
    return out;
}

TEST(InPlaceEdits, EveryOtherEntryComesBackAsStoredAndInOrder) {
    const std::string original = foreign_package(testing::document_part("<w:p><w:r><w:t>Term one.</w:t></w:r></w:p>"));
    // The edit changes a word and also adds a comment, so a single write touches the document and
    // the content types and creates both the relationships and the comments parts.
    const auto result = write_edits_in_place(original, {{"p1", "Term two.", "Check"}}, kDate);
    ASSERT_TRUE(result.ok()) << result.error();
    const auto before = stored_entries(original);
    const auto after = stored_entries(*result);
    std::vector<std::string> names;
    for (const auto& entry : after) names.push_back(entry.name);
    // Changed entries keep their places, and the two new ones are appended at the end,
    // relationships before comments.
    EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "word/media/image1.png", "word/document.xml",
                                               "word/header1.xml", "customXml/item1.xml",
                                               "word/_rels/document.xml.rels", "word/comments.xml"}));
    // Positions 0 and 2 are left out because the content types and the document are meant to
    // change. The three others are compared as stored, without unpacking.
    for (std::size_t i : {1u, 3u, 4u}) EXPECT_EQ(after[i], before[i]) << before[i].name;
}

// Every corpus document with a few words changed in a few paragraphs, some
// of them beside the other side's tracked changes: either a refusal to edit
// in place, or a package that reads as requested with changes accepted and as
// before with them rejected, whose untouched entries are byte-identical.
TEST(InPlaceEdits, RoundTripsTheCorpus) {
    const auto documents = testing::corpus_documents();
    if (documents.empty()) GTEST_SKIP() << "no corpus at " << KESTRIUM_CORPUS;
    int edited = 0;
    int refused = 0;
    for (const auto& path : documents) {
        const std::string original = testing::read_file(path);
        const auto parsed = read_docx(original);
        if (!parsed.ok()) continue;
        const json& doc = parsed.value();
        std::map<std::string, std::string> before_texts;  // original text with changes rejected
        for (const auto& p : doc["paragraphs"]) before_texts[p["id"]] = p["text"];
        for (const auto& c : doc["changed"]) before_texts[c["id"]] = c["before"];

        std::vector<EditIn> edits;
        std::size_t beside_changes = 0;
        for (const auto& p : doc["paragraphs"]) {
            const std::string text = p["text"];
            auto words = split_words(text);
            if (words.size() < 5) continue;
            const bool tracked = std::any_of(doc["changed"].begin(), doc["changed"].end(),
                                             [&](const json& c) { return c["id"] == p["id"]; });
            if (tracked ? beside_changes >= 2 : edits.size() - beside_changes >= 3) continue;
            beside_changes += tracked;
            std::string changed;
            for (std::size_t w = 0; w < words.size(); ++w) changed += w == 2 ? std::string_view("Kestrium") : words[w];
            edits.push_back(
                {p["id"], changed + " added", edits.empty() ? std::optional<std::string>("Round trip") : std::nullopt});
        }
        if (edits.empty()) continue;
        const auto result = write_edits_in_place(original, edits, kDate);
        if (!result.ok()) {
            EXPECT_EQ(result.error(), kInPlaceUnsupported) << path;
            ++refused;
            continue;
        }
        ++edited;
        const auto reread = read_docx(*result);
        ASSERT_TRUE(reread.ok()) << path;
        const json& out = reread.value();
        ASSERT_EQ(out["paragraph_count"], doc["paragraph_count"]) << path;
        std::map<std::string, std::string> after_before;
        for (const auto& c : out["changed"]) after_before[c["id"]] = c["before"];
        for (std::size_t i = 0; i < out["paragraphs"].size(); ++i) {
            const std::string id = out["paragraphs"][i]["id"];
            auto target = std::find_if(edits.begin(), edits.end(), [&](const EditIn& e) { return e.id == id; });
            const std::string expected_text =
                target != edits.end() ? target->text : doc["paragraphs"][i]["text"].get<std::string>();
            EXPECT_EQ(normalize_spacing(out["paragraphs"][i]["text"].get<std::string>()),
                      normalize_spacing(expected_text))
                << path << " " << id;
            const std::string rejected =
                after_before.count(id) ? after_before[id] : out["paragraphs"][i]["text"].get<std::string>();
            EXPECT_EQ(normalize_spacing(rejected), normalize_spacing(before_texts[id])) << path << " " << id;
        }
        const auto before_entries = stored_entries(original);
        const auto after_entries = stored_entries(*result);
        for (const auto& entry : before_entries) {
            if (entry.name == "word/document.xml" || entry.name == "word/comments.xml" ||
                entry.name == "word/_rels/document.xml.rels" || entry.name == "[Content_Types].xml") {
                continue;
            }
            auto same = std::find_if(after_entries.begin(), after_entries.end(),
                                     [&](const StoredEntry& e) { return e.name == entry.name; });
            ASSERT_NE(same, after_entries.end()) << path << " lost " << entry.name;
            EXPECT_EQ(*same, entry) << path << " " << entry.name;
        }
    }
    EXPECT_GT(edited, 40) << "refused: " << refused;
}

// Through the bridge: the host is not in an engine-only build.
#ifndef KESTRIUM_ENGINE_ONLY
TEST(BuildRedlineInPlace, ChecksItsInputAndAnswersInBase64) {
    testing::HostFixture host;
    const std::string package = docx_with_body("<w:p><w:r><w:t>one</w:t></w:r></w:p>");
    const auto call = [&](const json& arguments) { return host.call("build_redline_in_place", arguments); };
    const json edits = json::array({{{"id", "p1"}, {"text", "two"}, {"comment", nullptr}}});
    EXPECT_EQ(call({{"originalB64", "not base64!"}, {"edits", edits}, {"date", kDate}}).error(),
              "could not read that file");
    EXPECT_EQ(call({{"originalB64", base64::encode(std::string(26'214'401, 'x'))}, {"edits", edits}, {"date", kDate}})
                  .error(),
              "That file is larger than 25 MB.");
    EXPECT_EQ(call({{"originalB64", base64::encode(package)}, {"edits", json::array()}, {"date", kDate}}).error(),
              "Keep at least one change.");
    EXPECT_EQ(call({{"originalB64", base64::encode("not a zip")}, {"edits", edits}, {"date", kDate}}).error(),
              "Could not read that Word document.");
    const auto ok = call({{"originalB64", base64::encode(package)}, {"edits", edits}, {"date", kDate}});
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(read_docx(*base64::decode(ok.value().get<std::string>())).value()["paragraphs"][0]["text"], "two");
    const json no_text = json::array({{{"id", "p1"}}});
    EXPECT_NE(
        call({{"originalB64", base64::encode(package)}, {"edits", no_text}, {"date", kDate}}).error().find("edits"),
        std::string::npos);
}
#endif

}  // namespace
}  // namespace kestrium::docx
