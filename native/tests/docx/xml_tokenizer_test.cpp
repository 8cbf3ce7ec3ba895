/*
 * Checks how the tokenizer cuts XML into tokens and how attribute values and text are decoded. The
 * cases pull tokens with next() until it returns false and then ask failed(), because false alone
 * does not tell the end of the input from an error. Handwritten XML covers the single rules, and
 * the last case runs the same loop over the documents of a corpus, where the joined raw slices
 * must equal the input.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "docx/xml_tokenizer.h"
#include "docx/zip_package.h"
#include "support/corpus.h"

namespace kestrium::docx {
namespace {

// Holds a token's fields as owned strings, so results can be kept while the loop reuses one token,
// and the defaulted comparison checks all four at once.
struct Seen {
    TokenKind kind;
    std::string name;
    std::string raw;
    std::string body;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> tokenize(std::string_view xml, bool* failed = nullptr) {
    std::vector<Seen> seen;
    XmlTokenizer tokens(xml);
    Token token;
    while (tokens.next(token)) {
        seen.push_back({token.kind, std::string(token.name), std::string(token.raw), std::string(token.body)});
    }
    if (failed) *failed = tokens.failed();
    return seen;
}

std::string concatenated_raws(std::string_view xml) {
    std::string joined;
    XmlTokenizer tokens(xml);
    Token token;
    while (tokens.next(token)) joined += token.raw;
    return joined;
}

TEST(XmlTokenizer, ReportsEveryKindWithItsExactBytes) {
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE d [<!ENTITY x \"a>b\">]><d a='1' b = \"x>y\">"
        "<!-- c --><e/><![CDATA[<raw> & ]]>  t&amp;x <f\n/></d>\n";
    // Starts as true so that the check below also proves that tokenize wrote the result.
    bool failed = true;
    const auto seen = tokenize(xml, &failed);
    EXPECT_FALSE(failed);
    // A start tag's body is what lies between its name and the closing bracket, spaces included,
    // while text is its own body and CDATA gives its content. References stay as written, and a >
    // inside quotes ends neither a tag nor the DOCTYPE.
    const std::vector<Seen> expected = {
        {TokenKind::other, "", "<?xml version=\"1.0\"?>", ""},
        {TokenKind::text, "", "\n", "\n"},
        {TokenKind::other, "", "<!DOCTYPE d [<!ENTITY x \"a>b\">]>", ""},
        {TokenKind::start, "d", "<d a='1' b = \"x>y\">", " a='1' b = \"x>y\""},
        {TokenKind::other, "", "<!-- c -->", ""},
        {TokenKind::empty, "e", "<e/>", ""},
        {TokenKind::other, "", "<![CDATA[<raw> & ]]>", "<raw> & "},
        {TokenKind::text, "", "  t&amp;x ", "  t&amp;x "},
        {TokenKind::empty, "f", "<f\n/>", "\n"},
        {TokenKind::end, "d", "</d>", ""},
        {TokenKind::text, "", "\n", "\n"},
    };
    EXPECT_EQ(seen, expected);
}

TEST(XmlTokenizer, RefusesWhatIsNotWellFormed) {
    const char* malformed[] = {
        "<a></b>",   "</a>", "<a><b></a></b>", "<a", "<a b=\"1>",      "<a b=1/>", "<a b/>",      "<a/b>",
        "<!-- open", "<?pi", "<![CDATA[x",     "<>", "<a b='1'c='2'>", "< a/>",    "<a></a >x</", "<!DOCTYPE x [",
    };
    for (const char* xml : malformed) {
        bool failed = false;
        tokenize(xml, &failed);
        EXPECT_TRUE(failed) << xml;
    }
    // Elements left open at the end are the caller's business, not an error.
    XmlTokenizer open("<a><b>text");
    Token token;
    while (open.next(token)) {
    }
    EXPECT_FALSE(open.failed());
    // Both a and b are still open, so a caller that wants a complete document has to check this
    // count as well as failed().
    EXPECT_EQ(open.open_elements(), 2u);
}

TEST(XmlTokenizer, AttributesRawAndDecoded) {
    XmlTokenizer tokens(R"(<w:c w:val="A&amp;B" w:id='7' w:author="x &#x26; &lt;y&gt;" w:bad="&nope;"/>)");
    Token token;
    ASSERT_TRUE(tokens.next(token));
    EXPECT_EQ(raw_attribute(token, "w:val"), "A&amp;B");
    EXPECT_EQ(decoded_attribute(token, "w:val"), "A&B");
    EXPECT_EQ(raw_attribute(token, "w:id"), "7");
    EXPECT_EQ(decoded_attribute(token, "w:author"), "x & <y>");
    EXPECT_EQ(raw_attribute(token, "w:bad"), "&nope;");
    EXPECT_EQ(decoded_attribute(token, "w:bad"), std::nullopt);
    // Names are matched whole, prefix included, so val does not find w:val.
    EXPECT_EQ(raw_attribute(token, "val"), std::nullopt);
}

TEST(XmlTokenizer, DecodesTheFiveEntitiesAndCharacterReferencesOnly) {
    const struct {
        const char* text;
        std::optional<std::string> decoded;
    } cases[] = {
        {"plain", "plain"},
        {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
        {"&#65;&#x42;&#X43;", std::nullopt},  // an upper-case X is no reference
        {"&#65;&#x42;&#x1F600;", "AB\U0001F600"},
        {"a & b", std::nullopt},
        {"&nbsp;", std::nullopt},
        {"&#0;", std::nullopt},
        {"&#xD800;", std::nullopt},
        {"&#x110000;", std::nullopt},
        {"&#;", std::nullopt},
        {"&amp", std::nullopt},
    };
    for (const auto& c : cases) {
        // Decoding appends to what is there and is all or nothing. In the third case A and B come
        // before the bad reference, yet the output must still be just this prefix.
        std::string out = "kept:";
        const bool ok = decode_text(c.text, out);
        EXPECT_EQ(ok, c.decoded.has_value()) << c.text;
        EXPECT_EQ(out, "kept:" + c.decoded.value_or("")) << c.text;
    }
}

TEST(XmlTokenizer, RawSlicesGiveBackEveryCorpusPartExactly) {
    const auto documents = testing::corpus_documents();
    if (documents.empty()) GTEST_SKIP() << "no corpus at " << KESTRIUM_CORPUS;
    int parts = 0;
    for (const auto& path : documents) {
        const std::string bytes = testing::read_file(path);
        auto package = ZipPackage::open(bytes);
        if (!package) continue;
        for (const char* name : {"word/document.xml", "word/comments.xml", "word/styles.xml"}) {
            const auto part = package->read(name, 64 * 1024 * 1024);
            if (part.status != ZipPackage::EntryStatus::ok) continue;
            ++parts;
            EXPECT_EQ(concatenated_raws(part.bytes), part.bytes) << path << " " << name;
        }
    }
    // Guards against passing on nothing, since packages and parts that can't be read are skipped
    // above.
    EXPECT_GT(parts, 100);
}

}  // namespace
}  // namespace kestrium::docx
