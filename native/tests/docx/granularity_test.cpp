// One table of edits, run through both writers: each must write exactly the
// deletions and insertions the table expects, and read back as the revised
// text with the original as before. The display diff runs the same table.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "docx/inplace_edits.h"
#include "docx/reader.h"
#include "docx/redline_writer.h"
#include "docx/xml_tokenizer.h"
#include "docx/zip_package.h"
#include "foundation/json.h"
#include "support/docx_fixture.h"

namespace kestrium::docx {
namespace {

constexpr const char* kDate = "2026-12-15T09:30:00Z";

struct Case {
    std::string name, original, revised;
    std::vector<std::string> deleted, inserted;
};

std::vector<Case> cases() {
    std::ifstream file(KESTRIUM_TEST_FIXTURES "/granularity.json");
    const json table = json::parse(std::string(std::istreambuf_iterator<char>(file), {}));
    std::vector<Case> out;
    for (const auto& c : table) {
        out.push_back({c["name"], c["original"], c["revised"], c["deleted"].get<std::vector<std::string>>(),
                       c["inserted"].get<std::vector<std::string>>()});
    }
    return out;
}

struct Revisions {
    std::vector<std::string> deleted, inserted;
};

// The tracked changes of a document part as a reader sees them: revisions
// of one kind with nothing between them (a change across two runs) are one.
Revisions revisions_of(const std::string& package) {
    auto zip = ZipPackage::open(package);
    const std::string document = zip ? zip->read("word/document.xml", 1 << 26).bytes : std::string();
    enum Kind { kept, deletion, insertion };
    std::vector<std::pair<Kind, std::string>> stretches;
    Kind kind = kept;
    bool in_text = false;
    XmlTokenizer tokens(document);
    Token token;
    while (tokens.next(token)) {
        if (token.kind == TokenKind::start || token.kind == TokenKind::end) {
            const bool start = token.kind == TokenKind::start;
            if (token.name == "w:del") kind = start ? deletion : kept;
            if (token.name == "w:ins") kind = start ? insertion : kept;
            if (token.name == "w:t" || token.name == "w:delText") in_text = start;
        } else if (token.kind == TokenKind::text && in_text) {
            std::string text;
            decode_text(token.body, text);
            if (stretches.empty() || stretches.back().first != kind) stretches.emplace_back(kind, "");
            stretches.back().second += text;
        }
    }
    Revisions out;
    for (auto& [k, text] : stretches) {
        if (k == deletion) out.deleted.push_back(text);
        if (k == insertion) out.inserted.push_back(text);
    }
    return out;
}

void expect_reads_back(const std::string& package, const Case& c) {
    const auto parsed = read_docx(package);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed.value()["paragraphs"][0]["text"], c.revised) << c.name;
    ASSERT_EQ(parsed.value()["changed"].size(), 1u) << c.name;
    EXPECT_EQ(parsed.value()["changed"][0]["before"], c.original) << c.name;
}

TEST(Granularity, TheRedlineWriterWritesEachEditAsWordsCompareWould) {
    for (const auto& c : cases()) {
        const auto package = write_redline({{c.original}, {c.revised}, {}, kDate});
        ASSERT_TRUE(package.ok()) << c.name;
        const auto found = revisions_of(*package);
        EXPECT_EQ(found.deleted, c.deleted) << c.name;
        EXPECT_EQ(found.inserted, c.inserted) << c.name;
        expect_reads_back(*package, c);
    }
}

TEST(Granularity, TheInPlaceWriterWritesEachEditAsWordsCompareWould) {
    for (const auto& c : cases()) {
        // Once as one run, once cut into two runs of different formatting in
        // the middle of the text, which must not change what is marked.
        const std::size_t middle = c.original.size() / 2;
        const std::string one_run = "<w:p><w:r><w:t xml:space=\"preserve\">" + c.original + "</w:t></w:r></w:p>";
        const std::string two_runs = "<w:p><w:r><w:t xml:space=\"preserve\">" + c.original.substr(0, middle) +
                                     "</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">" +
                                     c.original.substr(middle) + "</w:t></w:r></w:p>";
        for (const auto& body : {one_run, two_runs}) {
            const auto package =
                write_edits_in_place(testing::docx_with_body(body), {{"p1", c.revised, std::nullopt}}, kDate);
            ASSERT_TRUE(package.ok()) << c.name << ": " << package.error();
            const auto found = revisions_of(*package);
            EXPECT_EQ(found.deleted, c.deleted) << c.name << " in " << body;
            EXPECT_EQ(found.inserted, c.inserted) << c.name << " in " << body;
            expect_reads_back(*package, c);
        }
    }
}

}  // namespace
}  // namespace kestrium::docx
