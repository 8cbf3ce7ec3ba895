// List labels as Word shows them. The fixtures are the ones the LibreOffice
// check renders too (native/tests/interop/libreoffice_numbering_check.py).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "docx/numbering.h"
#include "docx/reader.h"
#include "foundation/json.h"
#include "support/corpus.h"
#include "support/docx_fixture.h"

namespace kestrium::docx {
namespace {

const std::string kW = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

std::string numbered_package(const std::string& body, const std::string& numbering, const std::string& styles) {
    return testing::docx_with_body(body, std::nullopt,
                                   {{"word/numbering.xml", "<w:numbering " + kW + ">" + numbering + "</w:numbering>"},
                                    {"word/styles.xml", "<w:styles " + kW + ">" + styles + "</w:styles>"}});
}

json numbers_of(const std::string& package) {
    const auto parsed = read_docx(package);
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error());
    json numbers = json::array();
    if (!parsed.ok()) return numbers;
    for (const auto& paragraph : parsed.value()["paragraphs"]) numbers.push_back(paragraph["number"]);
    return numbers;
}

TEST(ListLabels, ShowEachFeatureOfWordsNumberingAsWordDoes) {
    std::ifstream file(KESTRIUM_TEST_FIXTURES "/numbering.json");
    const json cases = json::parse(std::string(std::istreambuf_iterator<char>(file), {}));
    ASSERT_GE(cases.size(), 15u);
    for (const auto& c : cases) {
        const std::string package = numbered_package(c["body"], c["numbering"], c["styles"]);
        EXPECT_EQ(numbers_of(package), c["expected"]) << c["name"];
    }
}

TEST(ListLabels, NumberKeyComesAfterStyle) {
    const auto parsed = read_docx(numbered_package(
        R"(<w:p><w:pPr><w:pStyle w:val="Body"/><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t>x</w:t></w:r></w:p>)",
        R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)",
        ""));
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value()["paragraphs"].dump(), R"([{"id":"p1","text":"x","style":"Body","number":"1."}])");
}

// Numbering that cannot be used leaves the paragraphs unnumbered; reading
// the document never fails for it.
TEST(ListLabels, UnusableNumberingLeavesParagraphsUnnumbered) {
    const std::string body =
        R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t>x</w:t></w:r></w:p>)"
        R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="9"/><w:numId w:val="1"/></w:numPr></w:pPr></w:p>)"
        R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="7"/></w:numPr></w:pPr></w:p>)";
    const std::string good =
        R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:lvlText w:val="%1."/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)";
    const struct {
        const char* name;
        std::string package;
        json numbers;
    } cases[] = {
        {"no numbering part", testing::docx_with_body(body), json::parse("[null,null,null]")},
        {"numbering part not well formed",
         testing::docx_with_body(body, std::nullopt, {{"word/numbering.xml", "<w:numbering " + kW + "><w:num>"}}),
         json::parse("[null,null,null]")},
        {"numbering part not UTF-8",
         testing::docx_with_body(body, std::nullopt,
                                 {{"word/numbering.xml", "<w:numbering " + kW + ">\xff" + good + "</w:numbering>"}}),
         json::parse("[null,null,null]")},
        {"styles part damaged: direct numbering still counts",
         testing::docx_with_body(body, std::nullopt,
                                 {{"word/numbering.xml", "<w:numbering " + kW + ">" + good + "</w:numbering>"},
                                  {"word/styles.xml", "<w:styles><w:style>"}}),
         json::parse(R"(["1.",null,null])")},
        {"a level out of range and an unknown list are unnumbered", numbered_package(body, good, ""),
         json::parse(R"(["1.",null,null])")},
    };
    for (const auto& c : cases) EXPECT_EQ(numbers_of(c.package), c.numbers) << c.name;
}

TEST(ListLabels, FormatNumbersAsWordsFormatsDo) {
    const struct {
        std::int32_t value;
        const char* format;
        std::string shown;
    } cases[] = {
        {3, "decimal", "3"},
        {3, "decimalZero", "03"},
        {12, "decimalZero", "12"},
        {4, "upperRoman", "IV"},
        {1994, "lowerRoman", "mcmxciv"},
        {1, "lowerLetter", "a"},
        {26, "upperLetter", "Z"},
        {27, "lowerLetter", "aa"},
        {53, "upperLetter", "AAA"},
        {1, "ordinal", "1st"},
        {2, "ordinal", "2nd"},
        {3, "ordinal", "3rd"},
        {11, "ordinal", "11th"},
        {12, "ordinal", "12th"},
        {13, "ordinal", "13th"},
        {22, "ordinal", "22nd"},
        {101, "ordinal", "101st"},
        {1, "cardinalText", "One"},
        {13, "cardinalText", "Thirteen"},
        {40, "cardinalText", "Forty"},
        {99, "cardinalText", "Ninety-nine"},
        {101, "cardinalText", "One hundred one"},
        {2024, "cardinalText", "Two thousand twenty-four"},
        {1, "ordinalText", "First"},
        {12, "ordinalText", "Twelfth"},
        {20, "ordinalText", "Twentieth"},
        {23, "ordinalText", "Twenty-third"},
        {100, "ordinalText", "One hundredth"},
        {3, "decimalEnclosedParen", "(3)"},
        {2, "decimalEnclosedCircle", "\u2461"},
        {5, "chicago", "**"},
        {7, "none", ""},
        {7, "bullet", ""},
        {7, "someFormatWordAddsLater", "7"},
        {0, "lowerRoman", "0"},
        {0, "upperLetter", "0"},
        {-3, "decimal", "-3"},
        {3999, "upperRoman", "MMMCMXCIX"},
        {4000, "upperRoman", "MMMM"},
        {4999, "lowerRoman", "mmmmcmxcix"},
        {49000, "upperRoman", std::string(49, 'M')},
        {50000, "upperRoman", "50000"},
        {780, "lowerLetter", std::string(30, 'z')},
        {781, "lowerLetter", std::string(31, 'a')},
        {1664, "upperLetter", std::string(64, 'Z')},
        {1665, "upperLetter", "1665"},
        {10000, "cardinalText", "Ten thousand"},
        {999999, "cardinalText", "Nine hundred ninety-nine thousand nine hundred ninety-nine"},
        {1000000, "cardinalText", "1000000"},
        {10000, "ordinalText", "Ten thousandth"},
        {120000, "ordinalText", "One hundred twenty thousandth"},
        {2147483647, "upperLetter", "2147483647"},
        {2147483647, "chicago", "2147483647"},
        {2147483647, "cardinalText", "2147483647"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_number(c.value, c.format), c.shown) << c.value << " " << c.format;
}

// A hostile numbering part cannot make labels without end or counters
// overflow: a start at the largest number stays there, a level text past
// Word's own limit gives no label, and neither does a short level text that
// repeats a long number until the label is longer than any clause number.
TEST(ListLabels, HostileNumberingStaysBounded) {
    const std::string body = R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr></w:p>)"
                             R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr></w:p>)"
                             R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="1"/><w:numId w:val="1"/></w:numPr></w:pPr></w:p>)"
                             R"(<w:p><w:pPr><w:pStyle w:val="Loop"/></w:pPr></w:p>)"
                             R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="2"/></w:numPr></w:pPr></w:p>)";
    std::string repeated;
    for (int i = 0; i < 400; ++i) repeated += "%1";
    const std::string numbering =
        R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="2147483647"/>)"
        R"(<w:numFmt w:val="upperLetter"/><w:lvlText w:val="%1."/></w:lvl>)"
        R"(<w:lvl w:ilvl="1"><w:start w:val="1"/><w:lvlText w:val=")" +
        std::string(2000, 'x') +
        R"(%2"/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)"
        R"(<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:start w:val="777777"/>)"
        R"(<w:numFmt w:val="cardinalText"/><w:lvlText w:val=")" +
        repeated + R"("/></w:lvl></w:abstractNum><w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num>)";
    const std::string styles = R"(<w:style w:type="paragraph" w:styleId="Loop"><w:basedOn w:val="Back"/></w:style>)"
                               R"(<w:style w:type="paragraph" w:styleId="Back"><w:basedOn w:val="Loop"/></w:style>)";
    EXPECT_EQ(numbers_of(numbered_package(body, numbering, styles)),
              json::parse(R"(["2147483647.","2147483647.",null,null,null])"));
}

// The shortest list instance takes 27 bytes of the numbering part
// (<w:num w:numId="1"></w:num>), an abstract numbering about 45 and a level
// about 25. Each is held in a record of about that size, the rare overrides
// apart, so a numbering part at its size limit cannot take gigabytes: with
// nine levels and their overrides held inline, two million instances (a
// 5 MB file) took 2.7 GB.
TEST(ListLabels, EachListIsHeldInARecordOfAboutItsOwnSize) {
    EXPECT_LE(sizeof(ListLabels::Instance), 16u);
    EXPECT_LE(sizeof(ListLabels::Abstract), 96u);
    EXPECT_LE(sizeof(ListLabels::Level), 128u);
    std::string numbering;
    for (int i = 1; i <= 200000; ++i) numbering += "<w:num w:numId=\"" + std::to_string(i) + "\"></w:num>";
    numbering +=
        R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:lvlText w:val="%1."/></w:lvl></w:abstractNum>)"
        R"(<w:num w:numId="200001"><w:abstractNumId w:val="0"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="4"/></w:lvlOverride></w:num>)";
    const auto numbers = numbers_of(
        numbered_package(R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="200001"/></w:numPr></w:pPr></w:p>)"
                         R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="7"/></w:numPr></w:pPr></w:p>)",
                         numbering, ""));
    EXPECT_EQ(numbers, json::parse(R"(["4.",null])"));
}

// A text box kept twice, as a drawing and as its fallback, holds its
// numbered paragraph twice; Word shows the drawing, so only that copy counts.
TEST(ListLabels, ATextBoxKeptTwiceIsCountedOnce) {
    const std::string item = R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr>)"
                             R"(<w:r><w:t>item</w:t></w:r></w:p>)";
    const std::string body =
        item +
        R"(<w:p><w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing><wps:txbx>)"
        R"(<w:txbxContent>)" +
        item +
        R"(</w:txbxContent></wps:txbx></w:drawing></mc:Choice><mc:Fallback><w:pict><v:textbox>)"
        R"(<w:txbxContent>)" +
        item + R"(</w:txbxContent></v:textbox></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>)" + item;
    const auto numbers = numbers_of(numbered_package(
        body,
        R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:lvlText w:val="%1."/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)",
        ""));
    EXPECT_EQ(numbers, json::parse(R"(["1.",null,"2.",null,"3."])"));
}

// The paragraph's w:pStyle is taken as written, so the style sheet's ids
// are too: an id written with an entity still finds its list.
TEST(ListLabels, StyleIdsWrittenWithAnEntityFindTheirList) {
    const auto numbers = numbers_of(numbered_package(
        R"(<w:p><w:pPr><w:pStyle w:val="Terms&amp;Rules"/></w:pPr></w:p>)",
        R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:lvlText w:val="%1."/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)",
        R"(<w:style w:type="paragraph" w:styleId="Terms&amp;Rules"><w:pPr><w:numPr><w:numId w:val="1"/></w:numPr></w:pPr></w:style>)"));
    EXPECT_EQ(numbers, json::parse(R"(["1."])"));
}

// The contracts the clause numbers were first missed on: every label comes
// from the numbering definitions, none from the text.
TEST(ListLabels, ReadsTheClauseNumbersOfACorpusContract) {
    const std::filesystem::path path = std::filesystem::path(KESTRIUM_CORPUS) / "contracts" / "07_msa_uk_services.docx";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus at " << KESTRIUM_CORPUS;
    const auto parsed = read_docx(testing::read_file(path));
    ASSERT_TRUE(parsed.ok());
    std::map<std::string, std::string> by_text;
    for (const auto& paragraph : parsed.value()["paragraphs"]) {
        if (paragraph["number"].is_string())
            by_text[paragraph["text"].get<std::string>().substr(0, 30)] = paragraph["number"];
    }
    EXPECT_EQ(by_text["DEFINED TERMS"], "1.");
    EXPECT_EQ(by_text["Defined Terms. The definitions"], "1.1");
    EXPECT_EQ(by_text["a description of the Services "], "(a)");
    EXPECT_EQ(by_text["The Supplier shall use commerc"], "(i)");
    EXPECT_EQ(by_text["The Supplier shall perform the"], "2.3");
}

}  // namespace
}  // namespace kestrium::docx
